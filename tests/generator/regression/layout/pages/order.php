<?php
// Order script of the layout "Standard": mails the order form to the shop's
// order address as plain text and answers with a confirmation page.
require __DIR__ . '/bestellung_lib.php';

try {
    $b = vk_bestellung_lesen();
} catch (VkAbgelehnt $e) {
    vk_ablehnen($e);
    return;
}
$kopf = ['Content-Type' => 'text/plain; charset=UTF-8', 'Content-Transfer-Encoding' => '8bit'];
if (vk_senden('Bestellung von ' . $b['Vorname'] . ' ' . $b['Nachname'], vk_bestelltext($b), $kopf, $b['Email'])) {
    vk_bestaetigen($b);
}
