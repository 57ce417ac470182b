<?php
// Order script of the layout "Standard" for accounting programs: mails the
// order to the shop's order address with the order as a CSV attachment
// (one line per position, semicolons, decimal commas, UTF-8) and answers with a
// confirmation page.
require __DIR__ . '/bestellung_lib.php';

// A CSV cell; texts that a spreadsheet would take for a formula get a
// leading apostrophe.
function vk_csv_zelle(string $s): string
{
    if ($s !== '' && strpbrk($s[0], '=+-@') !== false && !preg_match('/^-?[0-9]+(,[0-9]+)?$/', $s)) {
        $s = "'" . $s;
    }
    if (strpbrk($s, ";\"\r\n") !== false) {
        $s = '"' . str_replace('"', '""', $s) . '"';
    }
    return $s;
}

// Amounts as a German spreadsheet reads them.
function vk_csv_betrag(float $x): string
{
    return number_format($x, 2, ',', '');
}

// One line per article, then the order discount, shipping and fee as lines of
// their own, so that the column "Summe" adds up to the order's total; the
// total itself stands in the column "Gesamtbetrag" of every line.
function vk_csv(array $b): string
{
    $kunde = [date('Y-m-d H:i', vk_zeit()), $b['Vorname'], $b['Nachname'], $b['Firma'], $b['Strasse'], $b['PLZ'],
              $b['Ort'], $b['Land'], $b['Email'], $b['Telefon'], $b['Zahlungsart']];
    $zeilen = [];
    $zeilen[] = ['Datum', 'Vorname', 'Nachname', 'Firma', 'Strasse', 'PLZ', 'Ort', 'Land', 'Email', 'Telefon',
                 'Zahlungsart', 'Position', 'Zeilenart', 'Artikelnummer', 'Artikel', 'Variante', 'Angabe', 'Menge',
                 'Einzelpreis', 'Rabatt', 'Summe', 'MwSt', 'Waehrung', 'Gesamtbetrag'];
    $gesamt = vk_csv_betrag($b['Gesamtbetrag']);
    $pos = 0;
    foreach ($b['positionen'] as $p) {
        $pos++;
        $zeilen[] = array_merge($kunde, [(string)$pos, 'Artikel', $p['artnr'], $p['artikel'], $p['variante'],
                                         $p['angabe'], (string)$p['menge'], vk_csv_betrag($p['einzelpreis']),
                                         vk_prozent($p['rabatt']), vk_csv_betrag($p['summe']),
                                         vk_prozent($p['steuer']), $b['Waehrung'], $gesamt]);
    }
    foreach ([['Rabatt', 'Bestellrabatt', -$b['Rabatt']],
              ['Versand', 'Versandkosten', $b['Versandkosten']],
              ['Gebuehr', 'Zahlungsgebühr', $b['Zahlungsgebuehr']]] as [$art, $text, $betrag]) {
        if ($betrag == 0.0) {
            continue;
        }
        $pos++;
        $zeilen[] = array_merge($kunde, [(string)$pos, $art, '', $text, '', '', '1', vk_csv_betrag($betrag), '',
                                         vk_csv_betrag($betrag), '', $b['Waehrung'], $gesamt]);
    }
    $csv = "\xEF\xBB\xBF";
    foreach ($zeilen as $z) {
        $csv .= implode(';', array_map('vk_csv_zelle', $z)) . "\r\n";
    }
    return $csv;
}

vk_bestellung_ausfuehren(function (array $b): bool {
    $grenze = 'vk-' . bin2hex(random_bytes(12));
    $datei = 'auftrag_' . date('Ymd_His', vk_zeit()) . '.csv';
    [$text, $kodierung] = vk_mailtext($b);
    $inhalt = "Dies ist eine mehrteilige Nachricht im MIME-Format.\r\n"
        . "--$grenze\r\n"
        . "Content-Type: text/plain; charset=UTF-8\r\n"
        . "Content-Transfer-Encoding: $kodierung\r\n\r\n"
        . $text
        . "\r\n--$grenze\r\n"
        . "Content-Type: text/csv; charset=UTF-8; name=\"$datei\"\r\n"
        . "Content-Transfer-Encoding: base64\r\n"
        . "Content-Disposition: attachment; filename=\"$datei\"\r\n\r\n"
        . chunk_split(base64_encode(vk_csv($b)), 76, "\r\n")
        . "--$grenze--\r\n";
    $kopf = ['Content-Type' => "multipart/mixed; boundary=\"$grenze\""];
    return vk_senden('Auftrag von ' . $b['Vorname'] . ' ' . $b['Nachname'], $inhalt, $kopf, $b['Email']);
});
