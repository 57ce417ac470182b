/* Shop data for the scripts of every page: written anew from the shop's
   tables each time the shop is built. Amounts are as entered (p1) and the
   other price (p2); "netto" says which of the two is the net amount. Every
   value is escaped for a script string, so no name can end the script. */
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
  steuer: <macro name="optionsTax"/>,
  start: "<macro name="optionsStartname"/>",
  pauschale: { an: <macro name="optionsDispatch"/>, p1: <macro name="optionsDispatchprice_one"/>, p2: <macro name="optionsDispatchprice_two"/>, steuer: <macro name="optionsDispatchtax"/> }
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
  { ab: <macro name="dispatchamFromamount"/>, p1: <macro name="dispatchamPrice_one"/>, p2: <macro name="dispatchamPrice_two"/>, steuer: <macro name="dispatchamTax"/> },
</repeat name="dispatcham">
];
VK.versandGewicht = [
<repeat name="dispatchwe">
  { ab: <macro name="dispatchweFromweight"/>, p1: <macro name="dispatchwePrice_one"/>, p2: <macro name="dispatchwePrice_two"/>, steuer: <macro name="dispatchweTax"/> },
</repeat name="dispatchwe">
];
VK.versandWert = [
<repeat name="dispatchpr">
  { ab: <macro name="dispatchprFromprice"/>, p1: <macro name="dispatchprPrice_one"/>, p2: <macro name="dispatchprPrice_two"/>, steuer: <macro name="dispatchprTax"/> },
</repeat name="dispatchpr">
];
VK.rabattMenge = [
<repeat name="discountam">
  { ab: <macro name="discountamFromamount"/>, prozent: <macro name="discountamPercent"/> },
</repeat name="discountam">
];
VK.rabattGewicht = [
<repeat name="discountwe">
  { ab: <macro name="discountweFromweight"/>, prozent: <macro name="discountwePercent"/> },
</repeat name="discountwe">
];
VK.rabattWert = [
<repeat name="discountpr">
  { ab: <macro name="discountprFromprice"/>, prozent: <macro name="discountprPercent"/> },
</repeat name="discountpr">
];
VK.zahlarten = [
<repeat name="shipping">
  { id: <macro name="shippingId"/>, name: "<macro name="shippingName"/>", text: "<macro name="shippingText"/>", p1: <macro name="shippingPrice_one"/>, p2: <macro name="shippingPrice_two"/>, steuer: <macro name="shippingTax"/> },
</repeat name="shipping">
];
