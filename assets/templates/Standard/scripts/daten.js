/* Shop data for the scripts of every page: written anew from the shop's
   tables each time the shop is built. Amounts are as entered (p1) and the
   other price (p2); "netto" says which of the two is the net amount. Numbers
   are the stored values, not the pages' rounded ones (format="exact"): the
   basket computes with them. Every value is escaped for a script string, so
   no name can end the script. */
<params>
<translation name="js" default>
<replace string="\" with="\\"/>
<replace string="'" with="\'"/>
<replace string="#22" with="\#22"/>
<replace string="#3C" with="\u003C"/>
<replace string="#3E" with="\u003E"/>
<replace string="#0D" with="\r"/>
<replace string="#0A" with="\n"/>
</translation name="js">
</params>
var VK = window.VK || {};
window.VK = VK;
VK.shop = {
  name: "<macro name="optionsCompany"/>",
  waehrung: "<macro name="optionsStdcur"/>",
  netto: <macro name="optionsShownet"/>,
  steuer: <macro name="optionsTax" format="exact"/>,
  start: "<macro name="optionsStartname"/>",
  pauschale: { an: <macro name="optionsDispatch"/>, p1: <macro name="optionsDispatchprice_one" format="exact"/>, p2: <macro name="optionsDispatchprice_two" format="exact"/>, steuer: <macro name="optionsDispatchtax" format="exact"/> }
};
VK.gruppen = [
<repeat name="groups">
<if name="groupsName">
  { id: <macro name="groupsId"/>, eltern: <macro name="groupsParent"/>, ebene: <macro name="groupsLevel"/>, name: "<macro name="groupsName"/>", artikel: <macro name="groupsitems"/> },
</if name="groupsName">
</repeat name="groups">
];
VK.versandMenge = [
<repeat name="dispatcham">
  { ab: <macro name="dispatchamFromamount"/>, p1: <macro name="dispatchamPrice_one" format="exact"/>, p2: <macro name="dispatchamPrice_two" format="exact"/>, steuer: <macro name="dispatchamTax" format="exact"/> },
</repeat name="dispatcham">
];
VK.versandGewicht = [
<repeat name="dispatchwe">
  { ab: <macro name="dispatchweFromweight" format="exact"/>, p1: <macro name="dispatchwePrice_one" format="exact"/>, p2: <macro name="dispatchwePrice_two" format="exact"/>, steuer: <macro name="dispatchweTax" format="exact"/> },
</repeat name="dispatchwe">
];
VK.versandWert = [
<repeat name="dispatchpr">
  { ab: <macro name="dispatchprFromprice" format="exact"/>, p1: <macro name="dispatchprPrice_one" format="exact"/>, p2: <macro name="dispatchprPrice_two" format="exact"/>, steuer: <macro name="dispatchprTax" format="exact"/> },
</repeat name="dispatchpr">
];
VK.rabattMenge = [
<repeat name="discountam">
  { ab: <macro name="discountamFromamount"/>, prozent: <macro name="discountamPercent" format="exact"/> },
</repeat name="discountam">
];
VK.rabattGewicht = [
<repeat name="discountwe">
  { ab: <macro name="discountweFromweight" format="exact"/>, prozent: <macro name="discountwePercent" format="exact"/> },
</repeat name="discountwe">
];
VK.rabattWert = [
<repeat name="discountpr">
  { ab: <macro name="discountprFromprice" format="exact"/>, prozent: <macro name="discountprPercent" format="exact"/> },
</repeat name="discountpr">
];
VK.zahlarten = [
<repeat name="shipping">
  { id: <macro name="shippingId"/>, name: "<macro name="shippingName"/>", text: "<macro name="shippingText"/>", p1: <macro name="shippingPrice_one" format="exact"/>, p2: <macro name="shippingPrice_two" format="exact"/>, steuer: <macro name="shippingTax" format="exact"/> },
</repeat name="shipping">
];
