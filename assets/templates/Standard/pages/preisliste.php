<?php
// The shop's prices and rules as the shop was last built: the order scripts
// check every order against this list, never against what the browser sends.
// Not for visitors (the layout's .htaccess denies it; a direct call finds nothing).
<params>
<translation name="php" default>
<replace string="\" with="\\"/>
<replace string="'" with="\'"/>
</translation name="php">
</params>
if (realpath(__FILE__) === realpath($_SERVER['SCRIPT_FILENAME'] ?? '')) {
    http_response_code(404);
    exit;
}
return [
    'netto' => <macro name="optionsShownet"/>,
    'waehrung' => '<macro name="optionsStdcur"/>',
    'artikel' => [
<repeat name="items">
        <macro name="itemsId"/> => ['name' => '<macro name="itemsName"/>', 'nr' => '<macro name="itemsItemno"/>',
            'p1' => <macro name="itemsPrice_one"/>, 'p2' => <macro name="itemsPrice_two"/>, 'steuer' => <macro name="itemsTax"/>, 'gewicht' => <macro name="itemsWeight"/>,
            'staffel' => [<repeat name="itemsdiscount">['ab' => <macro name="itemsdiscountFromamount"/>, 'prozent' => <macro name="itemsdiscountPercent"/>], </repeat name="itemsdiscount">],
            'varianten' => [
<repeat name="variants">
                ['id' => <macro name="variantsId"/>, 'name' => '<macro name="variantsName"/>', 'werte' => [
<repeat name="variantslist">
                    <macro name="variantslistId"/> => ['name' => '<macro name="variantslistName"/>', 'nr' => '<macro name="variantslistSubno"/>', 'p1' => <macro name="variantslistPrice_one"/>, 'p2' => <macro name="variantslistPrice_two"/>],
</repeat name="variantslist">
                ]],
</repeat name="variants">
            ]],
</repeat name="items">
    ],
    'pauschale' => ['an' => <macro name="optionsDispatch"/>, 'p1' => <macro name="optionsDispatchprice_one"/>, 'p2' => <macro name="optionsDispatchprice_two"/>, 'steuer' => <macro name="optionsDispatchtax"/>],
    'versandMenge' => [
<repeat name="dispatcham">
        ['ab' => <macro name="dispatchamFromamount"/>, 'p1' => <macro name="dispatchamPrice_one"/>, 'p2' => <macro name="dispatchamPrice_two"/>, 'steuer' => <macro name="dispatchamTax"/>],
</repeat name="dispatcham">
    ],
    'versandGewicht' => [
<repeat name="dispatchwe">
        ['ab' => <macro name="dispatchweFromweight"/>, 'p1' => <macro name="dispatchwePrice_one"/>, 'p2' => <macro name="dispatchwePrice_two"/>, 'steuer' => <macro name="dispatchweTax"/>],
</repeat name="dispatchwe">
    ],
    'versandWert' => [
<repeat name="dispatchpr">
        ['ab' => <macro name="dispatchprFromprice"/>, 'p1' => <macro name="dispatchprPrice_one"/>, 'p2' => <macro name="dispatchprPrice_two"/>, 'steuer' => <macro name="dispatchprTax"/>],
</repeat name="dispatchpr">
    ],
    'rabattMenge' => [
<repeat name="discountam">
        ['ab' => <macro name="discountamFromamount"/>, 'prozent' => <macro name="discountamPercent"/>],
</repeat name="discountam">
    ],
    'rabattGewicht' => [
<repeat name="discountwe">
        ['ab' => <macro name="discountweFromweight"/>, 'prozent' => <macro name="discountwePercent"/>],
</repeat name="discountwe">
    ],
    'rabattWert' => [
<repeat name="discountpr">
        ['ab' => <macro name="discountprFromprice"/>, 'prozent' => <macro name="discountprPercent"/>],
</repeat name="discountpr">
    ],
    'zahlarten' => [
<repeat name="shipping">
        ['id' => <macro name="shippingId"/>, 'name' => '<macro name="shippingName"/>', 'p1' => <macro name="shippingPrice_one"/>, 'p2' => <macro name="shippingPrice_two"/>, 'steuer' => <macro name="shippingTax"/>],
</repeat name="shipping">
    ],
];
