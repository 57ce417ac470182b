<?php
// Shared part of the two order scripts "order.php" and "auftrag.php":
// reading and checking the order form, mailing, answer pages.
// The shop's order address is filled in when the shop is built.

if (realpath(__FILE__) === realpath($_SERVER['SCRIPT_FILENAME'] ?? '')) {
    http_response_code(404);
    exit;
}

const VK_EINZEILIG_MAX = 500;
const VK_MEHRZEILIG_MAX = 20000;
const VK_POSITIONEN_MAX = 500;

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

// A complete, plain answer page; ends the script.
function vk_seite(int $status, string $titel, array $absaetze, bool $korbLeeren = false): void
{
    if (!headers_sent()) {
        http_response_code($status);
        header('Content-Type: text/html; charset=utf-8');
    }
    echo "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n";
    echo "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    echo '<title>' . vk_html($titel) . "</title>\n";
    echo "<link rel=\"stylesheet\" href=\"../styles/shop.css\">\n</head>\n<body>\n";
    echo "<main class=\"rahmen\"><div class=\"inhalt tafel\">\n";
    echo '<h1>' . vk_html($titel) . "</h1>\n";
    foreach ($absaetze as $a) {
        echo '<p class="rechtstext">' . vk_html($a) . "</p>\n";
    }
    echo "<p><a class=\"knopf\" href=\"main.htm\">Zurück zum Shop</a></p>\n</div></main>\n";
    if ($korbLeeren) {
        echo "<script src=\"../scripts/daten.js\"></script>\n";
        echo "<script>try { localStorage.removeItem(\"vk-warenkorb:\" + ((window.VK && VK.shop && VK.shop.name) || \"\")); } catch (e) {}</script>\n";
    }
    echo "</body>\n</html>\n";
}

// One form field as text. Single-line fields refuse line breaks, which is
// what a header injection needs; no field may hold other control characters.
function vk_feld(string $name, bool $mehrzeilig = false): string
{
    $wert = $_POST[$name] ?? '';
    if (!is_string($wert)) {
        throw new VkAbgelehnt("Das Feld \"$name\" ist ungültig.");
    }
    return vk_text($wert, $name, $mehrzeilig);
}

function vk_text(string $wert, string $name, bool $mehrzeilig): string
{
    if (!preg_match('//u', $wert)) {
        throw new VkAbgelehnt("Das Feld \"$name\" enthält ungültige Zeichen.");
    }
    $verboten = $mehrzeilig ? '/[\x00-\x08\x0B\x0C\x0E-\x1F\x7F]/' : '/[\x00-\x08\x0A-\x1F\x7F]/';
    if (preg_match($verboten, $wert)) {
        throw new VkAbgelehnt("Das Feld \"$name\" enthält unzulässige Steuerzeichen oder Zeilenumbrüche.");
    }
    if (strlen($wert) > ($mehrzeilig ? VK_MEHRZEILIG_MAX : VK_EINZEILIG_MAX)) {
        throw new VkAbgelehnt("Das Feld \"$name\" ist zu lang.");
    }
    return trim($wert);
}

// The order as posted by the order form, checked.
function vk_bestellung_lesen(): array
{
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        throw new VkAbgelehnt('Bitte senden Sie Ihre Bestellung über das Bestellformular des Shops.');
    }
    $b = [];
    foreach (['Vorname', 'Nachname', 'Firma', 'Strasse', 'PLZ', 'Ort', 'Land', 'Email', 'Telefon', 'Zahlungsart',
              'Warenwert', 'Rabatt', 'Versandkosten', 'Zahlungsgebuehr', 'MwSt', 'Gesamtbetrag', 'Waehrung'] as $f) {
        $b[$f] = vk_feld($f);
    }
    foreach (['Bestellung', 'Bemerkung'] as $f) {
        $b[$f] = vk_feld($f, true);
    }
    foreach (['Vorname' => 'Vorname', 'Nachname' => 'Nachname', 'Strasse' => 'Straße', 'PLZ' => 'PLZ',
              'Ort' => 'Ort', 'Email' => 'E-Mail', 'Bestellung' => 'Bestellung'] as $f => $anzeige) {
        if ($b[$f] === '') {
            throw new VkAbgelehnt("Bitte füllen Sie das Feld \"$anzeige\" aus.");
        }
    }
    if (filter_var($b['Email'], FILTER_VALIDATE_EMAIL) === false) {
        throw new VkAbgelehnt('Die E-Mail-Adresse ist ungültig.');
    }
    // Order lines: parallel arrays, one entry per basket line.
    $spalten = ['artnr', 'artikel', 'variante', 'angabe', 'menge', 'einzelpreis', 'rabatt', 'summe', 'steuer'];
    $n = is_array($_POST['artikel'] ?? null) ? count($_POST['artikel']) : 0;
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
    return $b;
}

function vk_kopf_text(string $text): string
{
    return '=?UTF-8?B?' . base64_encode($text) . '?=';
}

// The readable text of an order, for the mail body and the confirmation.
function vk_bestelltext(array $b): string
{
    $z = [];
    $z[] = 'Neue Bestellung über den Onlineshop ' . vk_shopname();
    $z[] = 'Eingang: ' . date('d.m.Y H:i');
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
    return str_replace(["\r\n", "\r", "\n"], "\r\n", implode("\n", $z)) . "\r\n";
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
