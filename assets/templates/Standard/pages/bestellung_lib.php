<?php
// Shared part of the two order scripts "order.php" and "auftrag.php":
// reading and checking the order form, recomputing it from the shop's price
// list, mailing, answer pages in the shop's frame.
// The shop's order address and frame are filled in when the shop is built.

if (realpath(__FILE__) === realpath($_SERVER['SCRIPT_FILENAME'] ?? '')) {
    http_response_code(404);
    exit;
}

const VK_EINZEILIG_MAX = 500;
const VK_MEHRZEILIG_MAX = 20000;
// The basket's own summary of a large order may be long; the mail holds the
// shop's recomputed text instead of it.
const VK_ZUSAMMENFASSUNG_MAX = 1000000;
const VK_POSITIONEN_MAX = 500;
// The basket allows no more of one line; more is no order a shop expects.
const VK_MENGE_MAX = 999;

// Thrown for input that must not be mailed; the message is shown to the customer.
class VkAbgelehnt extends Exception {}

function vk_empfaenger(): string
{
    $adresse = trim(<<<'VKADRESSE'
<macro name="optionsOrdermail"/>
VKADRESSE);
    return $adresse;
}

function vk_shopname(): string
{
    return trim(<<<'VKSHOP'
<macro name="optionsCompany"/>
VKSHOP);
}

function vk_html(string $s): string
{
    return htmlspecialchars($s, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

// The shop's header with its navigation, and its footer, as on every page.
function vk_rahmen_kopf(): string
{
    return <<<'VKKOPF'
<header class="kopf">
  <div class="innen">
    <button class="menueknopf" id="menueknopf" type="button" aria-controls="seitenleiste" aria-expanded="false" aria-label="Menü">&#9776;</button>
    <a class="marke" href="../<if name="optionsStartname"><macro name="optionsStartname"/><else name="optionsStartname"/>index.htm</if name="optionsStartname">"><if name="optionsLogo_small"><img src="../images/<macro name="optionsLogo_small"/>" alt="" width="40" height="40"></if name="optionsLogo_small"><span><macro name="optionsCompany"/></span></a>
    <a class="korblink" href="../pages/warenkorb.htm"><img src="../images/warenkorb.svg" alt="Warenkorb" width="22" height="22"><span class="korbanzahl">0</span></a>
  </div>
</header>
<div class="rahmen">
<aside class="seitenleiste" id="seitenleiste">
  <nav class="gruppennav tafel" aria-label="Warengruppen">
    <h2>Sortiment</h2>
    <div id="gruppennav"><a href="../pages/gruppen.htm">Alle Warengruppen</a></div>
    <ul class="seitenlinks">
      <li><a href="../<if name="optionsStartname"><macro name="optionsStartname"/><else name="optionsStartname"/>index.htm</if name="optionsStartname">">Startseite</a></li>
      <li><a href="../pages/main.htm">Unsere Empfehlungen</a></li>
      <li><a href="../pages/gruppen.htm">Sortimentsübersicht</a></li>
      <li><a href="../pages/versand.htm">Versand und Zahlung</a></li>
      <li><a href="../pages/warenkorb.htm">Warenkorb</a></li>
    </ul>
  </nav>
</aside>
<main class="inhalt">

VKKOPF;
}

function vk_rahmen_fuss(): string
{
    return <<<'VKFUSS'
</main>
</div>
<footer class="fuss-seite">
  <div class="innen">
    <span>&copy; <macro name="optionsCompany"/></span>
    <a href="../pages/impressum.htm">Impressum</a>
    <a href="../pages/agb.htm">AGB</a>
<if name="wider">
    <a href="../pages/widerruf.htm">Widerrufsbelehrung</a>
</if name="wider">
<if name="rueck">
    <a href="../pages/rueckgabe.htm">Rückgabebelehrung</a>
</if name="rueck">
    <a href="../pages/versand.htm">Versand und Zahlung</a>
    <a href="../pages/datenschutz.htm">Datenschutz</a>
    <a href="../pages/ueberuns.htm">Über uns</a>
<if name="optionsHomelink">
    <a href="<macro name="optionsHomelink"/>" target="<macro name="linktarget"/>">Homepage</a>
</if name="optionsHomelink">
  </div>
</footer>

VKFUSS;
}

// A complete answer page in the shop's frame; the basket is emptied after a
// successful order.
function vk_seite(int $status, string $titel, array $absaetze, bool $korbLeeren = false): void
{
    if (!headers_sent()) {
        http_response_code($status);
        header('Content-Type: text/html; charset=utf-8');
    }
    echo "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n";
    echo "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    echo '<title>' . vk_html($titel . ' – ' . vk_shopname()) . "</title>\n";
    echo "<link rel=\"icon\" href=\"../images/favicon.svg\" type=\"image/svg+xml\">\n";
    echo "<link rel=\"stylesheet\" href=\"../styles/shop.css\">\n";
    echo "<noscript><style>.menueknopf, .korbanzahl { display: none; } .seitenleiste { display: block; }</style></noscript>\n";
    echo "<script src=\"../scripts/daten.js\" defer></script>\n<script src=\"../scripts/shop.js\" defer></script>\n";
    echo "</head>\n<body data-root=\"../\"" . ($korbLeeren ? ' data-korbleeren=""' : '') . ">\n";
    echo vk_rahmen_kopf();
    echo '<h1>' . vk_html($titel) . "</h1>\n<section class=\"tafel antwort\">\n";
    foreach ($absaetze as $a) {
        echo '<p class="rechtstext">' . vk_html($a) . "</p>\n";
    }
    echo "<p><a class=\"knopf\" href=\"" . ($korbLeeren ? 'main.htm' : 'warenkorb.htm') . "\">"
        . ($korbLeeren ? 'Weiter einkaufen' : 'Zurück zum Warenkorb') . "</a></p>\n</section>\n";
    echo vk_rahmen_fuss();
    echo "</body>\n</html>\n";
}

// One form field as text. Single-line fields refuse line breaks, which is
// what a header injection needs; no field may hold other control characters.
function vk_feld(string $name, bool $mehrzeilig = false, int $max = 0): string
{
    $wert = $_POST[$name] ?? '';
    if (!is_string($wert)) {
        throw new VkAbgelehnt("Das Feld \"$name\" ist ungültig.");
    }
    return vk_text($wert, $name, $mehrzeilig, $max);
}

function vk_text(string $wert, string $name, bool $mehrzeilig, int $max = 0): string
{
    if (!preg_match('//u', $wert)) {
        throw new VkAbgelehnt("Das Feld \"$name\" enthält ungültige Zeichen.");
    }
    $verboten = $mehrzeilig ? '/[\x00-\x08\x0B\x0C\x0E-\x1F\x7F]/' : '/[\x00-\x08\x0A-\x1F\x7F]/';
    if (preg_match($verboten, $wert)) {
        throw new VkAbgelehnt("Das Feld \"$name\" enthält unzulässige Steuerzeichen oder Zeilenumbrüche.");
    }
    if (strlen($wert) > ($max ?: ($mehrzeilig ? VK_MEHRZEILIG_MAX : VK_EINZEILIG_MAX))) {
        throw new VkAbgelehnt("Das Feld \"$name\" ist zu lang.");
    }
    return trim($wert);
}

// Every line break as CR LF, as a mail needs it.
function vk_crlf(string $text): string
{
    return preg_replace('/\r\n|\r|\n/', "\r\n", $text);
}

// The order as posted by the order form, checked.
function vk_bestellung_lesen(): array
{
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        throw new VkAbgelehnt('Bitte senden Sie Ihre Bestellung über das Bestellformular des Shops.');
    }
    $b = [];
    foreach (['Vorname', 'Nachname', 'Firma', 'Strasse', 'PLZ', 'Ort', 'Land', 'Email', 'Telefon', 'Zahlungsart',
              'ZahlungsartId', 'Warenwert', 'Rabatt', 'Versandkosten', 'Zahlungsgebuehr', 'MwSt', 'Gesamtbetrag',
              'Waehrung'] as $f) {
        $b[$f] = vk_feld($f);
    }
    $b['Bestellung'] = vk_feld('Bestellung', true, VK_ZUSAMMENFASSUNG_MAX);
    $b['Bemerkung'] = vk_feld('Bemerkung', true);
    foreach (['Vorname' => 'Vorname', 'Nachname' => 'Nachname', 'Strasse' => 'Straße', 'PLZ' => 'PLZ',
              'Ort' => 'Ort', 'Email' => 'E-Mail', 'Bestellung' => 'Bestellung'] as $f => $anzeige) {
        if ($b[$f] === '') {
            throw new VkAbgelehnt("Bitte füllen Sie das Feld \"$anzeige\" aus.");
        }
    }
    if (filter_var($b['Email'], FILTER_VALIDATE_EMAIL) === false) {
        throw new VkAbgelehnt('Die E-Mail-Adresse ist ungültig.');
    }
    // The form's own check can be left out by a post made by hand.
    if (($_POST['AGB'] ?? '') !== 'ja') {
        throw new VkAbgelehnt('Bitte bestätigen Sie die Allgemeinen Geschäftsbedingungen.');
    }
    // Order lines: parallel arrays, one entry per basket line.
    $spalten = ['artikelid', 'werte', 'artnr', 'artikel', 'variante', 'angabe', 'menge', 'einzelpreis', 'rabatt',
                'summe', 'steuer'];
    $n = is_array($_POST['artikelid'] ?? null) ? count($_POST['artikelid']) : 0;
    if ($n > VK_POSITIONEN_MAX) {
        throw new VkAbgelehnt('Die Bestellung enthält zu viele Positionen.');
    }
    $b['positionen'] = [];
    for ($i = 0; $i < $n; $i++) {
        $p = [];
        foreach ($spalten as $s) {
            $liste = $_POST[$s] ?? [];
            $wert = is_array($liste) ? ($liste[$i] ?? '') : '';
            if (!is_string($wert)) {
                throw new VkAbgelehnt("Die Position " . ($i + 1) . " ist ungültig.");
            }
            $p[$s] = vk_text($wert, $s, false);
        }
        $b['positionen'][] = $p;
    }
    if (!$b['positionen']) {
        throw new VkAbgelehnt('Die Bestellung enthält keine Positionen.');
    }
    // Further fields that the shop owner added to the form (hidden fields).
    $bekannt = array_merge(array_keys($b), $spalten, ['AGB']);
    $b['weitere'] = [];
    foreach ($_POST as $name => $wert) {
        if (in_array($name, $bekannt, true) || !is_string($wert)) {
            continue;
        }
        if (!preg_match('/^[A-Za-z0-9_.-]{1,50}$/', (string)$name)) {
            continue;
        }
        $b['weitere'][$name] = vk_text($wert, (string)$name, false);
    }
    return vk_nachrechnen($b, vk_preisliste());
}

// The price list that the shop build wrote beside this script.
function vk_preisliste(): array
{
    $liste = is_file(__DIR__ . '/preisliste.php') ? include __DIR__ . '/preisliste.php' : null;
    if (!is_array($liste) || !is_array($liste['artikel'] ?? null)) {
        throw new RuntimeException('Die Preisliste des Shops fehlt.');
    }
    return $liste;
}

// --- the shop's rules, the same as the basket's (scripts/shop.js) ---

// Rounds to cents like the basket: halves up, after a tiny nudge against
// binary fractions.
function vk_runde(float $x): float
{
    $y = ($x + ($x >= 0 ? 1e-9 : -1e-9)) * 100;
    $r = floor($y);
    if ($y - $r >= 0.5) {
        $r += 1;
    }
    return $r / 100;
}

// The gross amount of a price record.
function vk_brutto(array $liste, array $r): float
{
    return (float)($liste['netto'] ? $r['p2'] : $r['p1']);
}

// The step of a table that a value reaches: the highest threshold not above it.
function vk_stufe(array $tabelle, float $wert): ?array
{
    $best = null;
    foreach ($tabelle as $s) {
        if ($wert >= (float)$s['ab'] && ($best === null || (float)$s['ab'] >= (float)$best['ab'])) {
            $best = $s;
        }
    }
    return $best;
}

function vk_betrag(float $x, string $waehrung): string
{
    return number_format(vk_runde($x), 2, ',', '.') . ' ' . $waehrung;
}

function vk_prozent(float $x): string
{
    return str_replace('.', ',', (string)round($x, 2));
}

// An amount as the form sends it ("12.90"); anything else is refused.
function vk_zahl(string $s, string $was): float
{
    if (!preg_match('/^-?[0-9]{1,9}(\.[0-9]{1,4})?$/', $s)) {
        throw new VkAbgelehnt("Der Wert \"$was\" der Bestellung ist ungültig.");
    }
    return (float)$s;
}

// The basket sends amounts in cents: a unit price of more decimals is up to half a
// cent off the shop's (0.125 is sent as 0.13); the small margin is the binary
// fractions' own.
function vk_gleich(float $a, float $b): bool
{
    return abs($a - $b) <= 0.005 + 1e-9;
}

// Recomputes every line and the total from the price list. Refuses quantities
// that are not whole numbers from 1 to VK_MENGE_MAX, articles and variant
// values the shop does not have, and every amount that differs from the
// shop's own; the order then holds the shop's names, prices and totals.
function vk_nachrechnen(array $b, array $liste): array
{
    $w = (string)($liste['waehrung'] ?? 'EUR');
    $veraltet = 'Die Preise Ihrer Bestellung stimmen nicht mit den aktuellen Preisen des Shops überein. '
        . 'Bitte öffnen Sie Ihren Warenkorb noch einmal: er zeigt die aktuellen Preise.';
    $zeilen = [];
    $waren = 0.0;
    $anzahl = 0;
    $gewicht = 0.0;
    foreach ($b['positionen'] as $i => $p) {
        $nr = $i + 1;
        if (!preg_match('/^[0-9]{1,4}$/', $p['menge']) || (int)$p['menge'] < 1 || (int)$p['menge'] > VK_MENGE_MAX) {
            throw new VkAbgelehnt("Die Menge der Position $nr ist ungültig: erlaubt ist eine ganze Zahl von 1 bis "
                . VK_MENGE_MAX . '.');
        }
        $menge = (int)$p['menge'];
        $a = preg_match('/^[0-9]{1,9}$/', $p['artikelid']) ? ($liste['artikel'][(int)$p['artikelid']] ?? null) : null;
        if ($a === null) {
            throw new VkAbgelehnt("Den Artikel der Position $nr gibt es im Shop nicht mehr. "
                . 'Bitte öffnen Sie Ihren Warenkorb noch einmal.');
        }
        // one value for each variant of the article that has values, in the
        // article's order (a variant without values offers no choice)
        $ids = $p['werte'] === '' ? [] : explode(',', $p['werte']);
        $a['varianten'] = array_values(array_filter($a['varianten'], function ($v) {
            return count($v['werte']) > 0;
        }));
        if (count($ids) !== count($a['varianten'])) {
            throw new VkAbgelehnt("Die Position $nr nennt nicht zu jeder Variante des Artikels einen Wert.");
        }
        $preis = vk_brutto($liste, $a);
        $artnr = (string)$a['nr'];
        $varianten = [];
        foreach ($a['varianten'] as $k => $v) {
            $wert = preg_match('/^[0-9]{1,9}$/', $ids[$k]) ? ($v['werte'][(int)$ids[$k]] ?? null) : null;
            if ($wert === null) {
                throw new VkAbgelehnt("Die Position $nr nennt einen Wert, den es beim Artikel nicht gibt. "
                    . 'Bitte öffnen Sie Ihren Warenkorb noch einmal.');
            }
            $varianten[] = $v['name'] . ': ' . $wert['name'];
            if (vk_brutto($liste, $wert) > 0) {
                $preis = vk_brutto($liste, $wert);
            }
            if ((string)$wert['nr'] !== '') {
                $artnr = (string)$wert['nr'];
            }
        }
        $roh = vk_runde($preis * $menge);
        $st = vk_stufe($a['staffel'], $menge);
        $prozent = $st ? (float)$st['prozent'] : 0.0;
        $summe = vk_runde($roh * (1 - $prozent / 100));
        if (!vk_gleich(vk_zahl($p['einzelpreis'], 'Einzelpreis'), $preis)
            || abs(vk_zahl($p['rabatt'] === '' ? '0' : $p['rabatt'], 'Mengenrabatt') - $prozent) > 0.0001
            || !vk_gleich(vk_zahl($p['summe'], 'Summe'), $summe)) {
            throw new VkAbgelehnt($veraltet);
        }
        $zeilen[] = ['artnr' => $artnr, 'artikel' => (string)$a['name'], 'variante' => implode(', ', $varianten),
                     'angabe' => $p['angabe'], 'menge' => $menge, 'einzelpreis' => $preis, 'rabatt' => $prozent,
                     'summe' => $summe, 'steuer' => (float)$a['steuer']];
        $waren = vk_runde($waren + $summe);
        $anzahl += $menge;
        $gewicht += (float)$a['gewicht'] * $menge;
    }
    $gewicht = round($gewicht * 1000) / 1000;
    $rabattProzent = 0.0;
    foreach ([vk_stufe($liste['rabattMenge'], $anzahl), vk_stufe($liste['rabattGewicht'], $gewicht),
              vk_stufe($liste['rabattWert'], $waren)] as $s) {
        if ($s && (float)$s['prozent'] > $rabattProzent) {
            $rabattProzent = (float)$s['prozent'];
        }
    }
    $rabatt = vk_runde($waren * $rabattProzent / 100);
    $nachRabatt = vk_runde($waren - $rabatt);
    $versand = 0.0;
    $versandSteuer = 0.0;
    if ($liste['pauschale']['an']) {
        $versand = vk_brutto($liste, $liste['pauschale']);
        $versandSteuer = (float)$liste['pauschale']['steuer'];
    } else {
        $gefunden = false;
        foreach ([vk_stufe($liste['versandMenge'], $anzahl), vk_stufe($liste['versandGewicht'], $gewicht)] as $s) {
            if ($s && (!$gefunden || vk_brutto($liste, $s) > $versand)) {
                $versand = vk_brutto($liste, $s);
                $versandSteuer = (float)$s['steuer'];
                $gefunden = true;
            }
        }
        if ($s = vk_stufe($liste['versandWert'], $nachRabatt)) {
            $versand = vk_brutto($liste, $s);
            $versandSteuer = (float)$s['steuer'];
        }
    }
    $zahlart = null;
    foreach ($liste['zahlarten'] as $z) {
        if ((string)$z['id'] === $b['ZahlungsartId']) {
            $zahlart = $z;
        }
    }
    if ($liste['zahlarten'] && $zahlart === null) {
        throw new VkAbgelehnt('Bitte wählen Sie eine der Zahlungsarten des Shops.');
    }
    $versand = vk_runde($versand);
    $gebuehr = $zahlart ? vk_runde(vk_brutto($liste, $zahlart)) : 0.0;
    $gesamt = vk_runde($nachRabatt + $versand + $gebuehr);
    foreach ([['Warenwert', $waren], ['Rabatt', $rabatt], ['Versandkosten', $versand],
              ['Zahlungsgebuehr', $gebuehr], ['Gesamtbetrag', $gesamt]] as [$feld, $wert]) {
        if (!vk_gleich(vk_zahl($b[$feld] === '' ? '0' : $b[$feld], $feld), $wert)) {
            throw new VkAbgelehnt($veraltet);
        }
    }
    // The tax that each amount holds, by rate; shipping and the fee at their own rates.
    $steuern = [];
    $steuer = function ($satz, float $brutto) use (&$steuern) {
        $satz = (float)$satz;
        if ($brutto == 0.0 || $satz <= 0) {
            return;
        }
        $k = (string)round($satz, 2);
        $steuern[$k] = ($steuern[$k] ?? 0.0) + $brutto * $satz / (100 + $satz);
    };
    foreach ($zeilen as $z) {
        $steuer($z['steuer'], $z['summe'] * (1 - $rabattProzent / 100));
    }
    $steuer($versandSteuer, $versand);
    if ($zahlart) {
        $steuer($zahlart['steuer'], $gebuehr);
    }
    ksort($steuern, SORT_NUMERIC);

    $text = [];
    foreach ($zeilen as $i => $z) {
        $text[] = ($i + 1) . '. ' . $z['menge'] . ' x ' . $z['artikel'] . ($z['artnr'] !== '' ? ' (Art.-Nr. ' . $z['artnr'] . ')' : '')
            . ($z['variante'] !== '' ? ' [' . $z['variante'] . ']' : '') . ($z['angabe'] !== '' ? ' Angabe: ' . $z['angabe'] : '')
            . ' je ' . vk_betrag($z['einzelpreis'], $w) . ($z['rabatt'] ? ' abzgl. ' . vk_prozent($z['rabatt']) . ' %' : '')
            . ' = ' . vk_betrag($z['summe'], $w);
    }
    $text[] = 'Warenwert: ' . vk_betrag($waren, $w);
    if ($rabatt) {
        $text[] = 'Rabatt ' . vk_prozent($rabattProzent) . ' %: -' . vk_betrag($rabatt, $w);
    }
    $text[] = 'Versandkosten: ' . vk_betrag($versand, $w);
    if ($gebuehr) {
        $text[] = 'Zahlungsgebühr: ' . vk_betrag($gebuehr, $w);
    }
    $text[] = 'Gesamtbetrag: ' . vk_betrag($gesamt, $w);
    foreach ($steuern as $satz => $betrag) {
        $text[] = 'darin MwSt. ' . vk_prozent((float)$satz) . ' %: ' . vk_betrag($betrag, $w);
    }

    $b['positionen'] = $zeilen;
    $b['Bestellung'] = implode("\n", $text);
    $b['Zahlungsart'] = $zahlart ? (string)$zahlart['name'] : '';
    $b['Warenwert'] = $waren;
    $b['Rabatt'] = $rabatt;
    $b['Versandkosten'] = $versand;
    $b['Zahlungsgebuehr'] = $gebuehr;
    $b['Gesamtbetrag'] = $gesamt;
    $b['Waehrung'] = $w;
    $b['MwSt'] = $steuern;
    return $b;
}

// A header text as encoded words (RFC 2047) of at most 75 characters, each on
// a line of its own, so that no header line gets too long whatever the
// customer typed; a character's bytes stay in one word. 42 bytes give 56
// base64 characters: a word of 68, a first line "Subject: ..." of 77.
const VK_KOPF_WORT_BYTES = 42;

function vk_kopf_text(string $text): string
{
    $woerter = [];
    $wort = '';
    foreach (preg_split('//u', $text, -1, PREG_SPLIT_NO_EMPTY) as $zeichen) {
        if ($wort !== '' && strlen($wort) + strlen($zeichen) > VK_KOPF_WORT_BYTES) {
            $woerter[] = $wort;
            $wort = '';
        }
        $wort .= $zeichen;
    }
    $woerter[] = $wort;
    return implode("\r\n ", array_map(fn($w) => '=?UTF-8?B?' . base64_encode($w) . '?=', $woerter));
}

// The time of the order: the request's, so that the mail and its
// attachment name the same minute.
function vk_zeit(): int
{
    return (int)($_SERVER['REQUEST_TIME'] ?? time());
}

// The readable text of an order, for the mail body; every line ends in CR LF.
function vk_bestelltext(array $b): string
{
    $z = [];
    $z[] = 'Neue Bestellung über den Onlineshop ' . vk_shopname();
    $z[] = 'Eingang: ' . date('d.m.Y H:i', vk_zeit());
    $z[] = '';
    $z[] = 'Kunde:';
    $z[] = trim($b['Vorname'] . ' ' . $b['Nachname']);
    if ($b['Firma'] !== '') {
        $z[] = $b['Firma'];
    }
    $z[] = $b['Strasse'];
    $z[] = trim($b['PLZ'] . ' ' . $b['Ort']);
    if ($b['Land'] !== '') {
        $z[] = $b['Land'];
    }
    $z[] = 'E-Mail: ' . $b['Email'];
    if ($b['Telefon'] !== '') {
        $z[] = 'Telefon: ' . $b['Telefon'];
    }
    if ($b['Zahlungsart'] !== '') {
        $z[] = 'Zahlungsart: ' . $b['Zahlungsart'];
    }
    $z[] = '';
    $z[] = 'Bestellung:';
    $z[] = $b['Bestellung'];
    if ($b['Bemerkung'] !== '') {
        $z[] = '';
        $z[] = 'Bemerkung:';
        $z[] = $b['Bemerkung'];
    }
    if ($b['weitere']) {
        $z[] = '';
        foreach ($b['weitere'] as $name => $wert) {
            $z[] = $name . ': ' . $wert;
        }
    }
    return vk_crlf(implode("\n", $z)) . "\r\n";
}

// Mail allows lines of at most 998 bytes.
const VK_ZEILE_MAX = 998;

// The order text as a mail body with its transfer encoding: as it is while
// every line keeps within what mail allows, else quoted-printable, which
// breaks long lines softly and gives the reader the text unchanged.
function vk_mailtext(array $b): array
{
    $text = vk_bestelltext($b);
    if (max(array_map('strlen', explode("\r\n", $text))) <= VK_ZEILE_MAX) {
        return [$text, '8bit'];
    }
    return [quoted_printable_encode($text), 'quoted-printable'];
}

// Mails through PHP's mail(); the customer's address only as Reply-To,
// after it has been checked. Ends with an error page when mail() fails.
function vk_senden(string $betreff, string $inhalt, array $kopf, string $antwortAn): bool
{
    $an = vk_empfaenger();
    if (filter_var($an, FILTER_VALIDATE_EMAIL) === false) {
        vk_seite(500, 'Bestellung nicht möglich', ['Für diesen Shop ist keine gültige Bestelladresse eingetragen. Bitte wenden Sie sich direkt an uns.']);
        return false;
    }
    $kopf['From'] = $an;
    $kopf['Reply-To'] = $antwortAn;
    $kopf['MIME-Version'] = '1.0';
    $kopf['X-Mailer'] = 'Vendrakor Shop';
    if (!mail($an, vk_kopf_text($betreff), $inhalt, $kopf)) {
        vk_seite(500, 'Bestellung nicht gesendet', ['Ihre Bestellung konnte leider nicht gesendet werden. Bitte versuchen Sie es später noch einmal oder wenden Sie sich direkt an uns.']);
        return false;
    }
    return true;
}

function vk_bestaetigen(array $b): void
{
    vk_seite(200, 'Vielen Dank für Ihre Bestellung', [
        'Ihre Bestellung ist bei uns eingegangen. Wir melden uns in Kürze bei Ihnen unter ' . $b['Email'] . '.',
        $b['Bestellung'],
    ], true);
}

function vk_ablehnen(VkAbgelehnt $e): void
{
    vk_seite(400, 'Bestellung abgelehnt', [$e->getMessage(), 'Ihre Bestellung wurde nicht gesendet.']);
}

// Runs one order script: reads and checks the order, then $senden mails it.
// A missing or broken price list is the shop's fault, not the customer's.
function vk_bestellung_ausfuehren(callable $senden): void
{
    try {
        $b = vk_bestellung_lesen();
    } catch (VkAbgelehnt $e) {
        vk_ablehnen($e);
        return;
    } catch (Throwable $e) {
        vk_seite(500, 'Bestellung nicht möglich', ['Ihre Bestellung kann im Moment nicht geprüft werden, weil die Preisliste des Shops fehlt oder nicht lesbar ist. Bitte wenden Sie sich direkt an uns.']);
        return;
    }
    if ($senden($b)) {
        vk_bestaetigen($b);
    }
}
