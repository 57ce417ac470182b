<?php
// The shop's prices and rules as the shop was last built: the order scripts
// check every order against this list, never against what the browser sends.
// Numbers are the stored values (format="exact"), the same the basket computes with.
// Not for visitors: a direct call finds nothing.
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
            'p1' => <macro name="itemsPrice_one" format="exact"/>, 'p2' => <macro name="itemsPrice_two" format="exact"/>, 'steuer' => <macro name="itemsTax" format="exact"/>, 'gewicht' => <macro name="itemsWeight" format="exact"/>,
            'staffel' => [<repeat name="itemsdiscount">['ab' => <macro name="itemsdiscountFromamount"/>, 'prozent' => <macro name="itemsdiscountPercent" format="exact"/>], </repeat name="itemsdiscount">],
            'varianten' => [
<repeat name="variants">
                ['id' => <macro name="variantsId"/>, 'name' => '<macro name="variantsName"/>', 'werte' => [
<repeat name="variantslist">
                    <macro name="variantslistId"/> => ['name' => '<macro name="variantslistName"/>', 'nr' => '<macro name="variantslistSubno"/>', 'p1' => <macro name="variantslistPrice_one" format="exact"/>, 'p2' => <macro name="variantslistPrice_two" format="exact"/>],
</repeat name="variantslist">
                ]],
</repeat name="variants">
            ]],
</repeat name="items">
    ],
    'pauschale' => ['an' => <macro name="optionsDispatch"/>, 'p1' => <macro name="optionsDispatchprice_one" format="exact"/>, 'p2' => <macro name="optionsDispatchprice_two" format="exact"/>, 'steuer' => <macro name="optionsDispatchtax" format="exact"/>],
    'versandMenge' => [
<repeat name="dispatcham">
        ['ab' => <macro name="dispatchamFromamount"/>, 'p1' => <macro name="dispatchamPrice_one" format="exact"/>, 'p2' => <macro name="dispatchamPrice_two" format="exact"/>, 'steuer' => <macro name="dispatchamTax" format="exact"/>],
</repeat name="dispatcham">
    ],
    'versandGewicht' => [
<repeat name="dispatchwe">
        ['ab' => <macro name="dispatchweFromweight" format="exact"/>, 'p1' => <macro name="dispatchwePrice_one" format="exact"/>, 'p2' => <macro name="dispatchwePrice_two" format="exact"/>, 'steuer' => <macro name="dispatchweTax" format="exact"/>],
</repeat name="dispatchwe">
    ],
    'versandWert' => [
<repeat name="dispatchpr">
        ['ab' => <macro name="dispatchprFromprice" format="exact"/>, 'p1' => <macro name="dispatchprPrice_one" format="exact"/>, 'p2' => <macro name="dispatchprPrice_two" format="exact"/>, 'steuer' => <macro name="dispatchprTax" format="exact"/>],
</repeat name="dispatchpr">
    ],
    'rabattMenge' => [
<repeat name="discountam">
        ['ab' => <macro name="discountamFromamount"/>, 'prozent' => <macro name="discountamPercent" format="exact"/>],
</repeat name="discountam">
    ],
    'rabattGewicht' => [
<repeat name="discountwe">
        ['ab' => <macro name="discountweFromweight" format="exact"/>, 'prozent' => <macro name="discountwePercent" format="exact"/>],
</repeat name="discountwe">
    ],
    'rabattWert' => [
<repeat name="discountpr">
        ['ab' => <macro name="discountprFromprice" format="exact"/>, 'prozent' => <macro name="discountprPercent" format="exact"/>],
</repeat name="discountpr">
    ],
    'zahlarten' => [
<repeat name="shipping">
        ['id' => <macro name="shippingId"/>, 'name' => '<macro name="shippingName"/>', 'p1' => <macro name="shippingPrice_one" format="exact"/>, 'p2' => <macro name="shippingPrice_two" format="exact"/>, 'steuer' => <macro name="shippingTax" format="exact"/>],
</repeat name="shipping">
    ],
];
