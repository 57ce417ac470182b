<?php
// Order script of the layout "Standard": checks the order against the shop's
// price list, mails it to the shop's order address as plain text and answers
// with a confirmation page.
require __DIR__ . '/bestellung_lib.php';

vk_bestellung_ausfuehren(function (array $b): bool {
    [$text, $kodierung] = vk_mailtext($b);
    $kopf = ['Content-Type' => 'text/plain; charset=UTF-8', 'Content-Transfer-Encoding' => $kodierung];
    return vk_senden('Bestellung von ' . $b['Vorname'] . ' ' . $b['Nachname'], $text, $kopf, $b['Email']);
});
