<?php
// Order script of the layout "Standard" for accounting programs: mails the
// order to the shop's order address with the order as a CSV attachment
// (one line per position, semicolons, UTF-8) and answers with a
// confirmation page.
require __DIR__ . '/bestellung_lib.php';

// A CSV cell; texts that a spreadsheet would take for a formula get a
// leading apostrophe.
function vk_csv_zelle(string $s): string
{
    if ($s !== '' && strpbrk($s[0], '=+-@') !== false && !is_numeric($s)) {
        $s = "'" . $s;
    }
    if (strpbrk($s, ";\"\r\n") !== false) {
        $s = '"' . str_replace('"', '""', $s) . '"';
    }
    return $s;
}

function vk_csv(array $b): string
{
    $kunde = [date('Y-m-d H:i'), $b['Vorname'], $b['Nachname'], $b['Firma'], $b['Strasse'], $b['PLZ'], $b['Ort'],
              $b['Land'], $b['Email'], $b['Telefon'], $b['Zahlungsart']];
    $zeilen = [];
    $zeilen[] = ['Datum', 'Vorname', 'Nachname', 'Firma', 'Strasse', 'PLZ', 'Ort', 'Land', 'Email', 'Telefon',
                 'Zahlungsart', 'Position', 'Artikelnummer', 'Artikel', 'Variante', 'Angabe', 'Menge', 'Einzelpreis',
                 'Rabatt', 'Summe', 'MwSt', 'Waehrung'];
    $pos = 0;
    foreach ($b['positionen'] as $p) {
        $pos++;
        $zeilen[] = array_merge($kunde, [(string)$pos, $p['artnr'], $p['artikel'], $p['variante'], $p['angabe'],
                                         $p['menge'], $p['einzelpreis'], $p['rabatt'], $p['summe'], $p['steuer'], $b['Waehrung']]);
    }
    foreach ([['RABATT', 'Bestellrabatt', $b['Rabatt'] !== '' ? '-' . $b['Rabatt'] : ''],
              ['VERSAND', 'Versandkosten', $b['Versandkosten']],
              ['GEBUEHR', 'Zahlungsgebühr', $b['Zahlungsgebuehr']],
              ['GESAMT', 'Gesamtbetrag', $b['Gesamtbetrag']]] as $z) {
        if ($z[2] === '' || (float)$z[2] == 0.0 && $z[0] !== 'GESAMT') {
            continue;
        }
        $pos++;
        $zeilen[] = array_merge($kunde, [(string)$pos, $z[0], $z[1], '', '', '1', $z[2], '', $z[2], '', $b['Waehrung']]);
    }
    $csv = "\xEF\xBB\xBF";
    foreach ($zeilen as $z) {
        $csv .= implode(';', array_map('vk_csv_zelle', $z)) . "\r\n";
    }
    return $csv;
}

try {
    $b = vk_bestellung_lesen();
    if (!$b['positionen']) {
        throw new VkAbgelehnt('Die Bestellung enthält keine Positionen.');
    }
} catch (VkAbgelehnt $e) {
    vk_ablehnen($e);
    return;
}

$grenze = 'vk-' . bin2hex(random_bytes(12));
$datei = 'auftrag_' . date('Ymd_His') . '.csv';
$inhalt = "Dies ist eine mehrteilige Nachricht im MIME-Format.\r\n"
    . "--$grenze\r\n"
    . "Content-Type: text/plain; charset=UTF-8\r\n"
    . "Content-Transfer-Encoding: 8bit\r\n\r\n"
    . vk_bestelltext($b)
    . "\r\n--$grenze\r\n"
    . "Content-Type: text/csv; charset=UTF-8; name=\"$datei\"\r\n"
    . "Content-Transfer-Encoding: base64\r\n"
    . "Content-Disposition: attachment; filename=\"$datei\"\r\n\r\n"
    . chunk_split(base64_encode(vk_csv($b)), 76, "\r\n")
    . "--$grenze--\r\n";
$kopf = ['Content-Type' => "multipart/mixed; boundary=\"$grenze\""];
if (vk_senden('Auftrag von ' . $b['Vorname'] . ' ' . $b['Nachname'], $inhalt, $kopf, $b['Email'])) {
    vk_bestaetigen($b);
}
