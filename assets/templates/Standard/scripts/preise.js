/* The current price of every article and variant value, written anew each
   time the shop is built: the basket takes its prices from here, so a basket
   filled before a price change shows the new price. */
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
VK.artikel = {
<repeat name="items">
  <macro name="itemsId"/>: { name: "<macro name="itemsName"/>", nr: "<macro name="itemsItemno"/>", p1: <macro name="itemsPrice_one"/>, p2: <macro name="itemsPrice_two"/>, steuer: <macro name="itemsTax"/>, gewicht: <macro name="itemsWeight"/>,
    staffel: [<repeat name="itemsdiscount">{ ab: <macro name="itemsdiscountFromamount"/>, prozent: <macro name="itemsdiscountPercent"/> }, </repeat name="itemsdiscount">],
    varianten: [
<repeat name="variants">
      { id: <macro name="variantsId"/>, name: "<macro name="variantsName"/>", werte: {
<repeat name="variantslist">
        <macro name="variantslistId"/>: { name: "<macro name="variantslistName"/>", nr: "<macro name="variantslistSubno"/>", p1: <macro name="variantslistPrice_one"/>, p2: <macro name="variantslistPrice_two"/> },
</repeat name="variantslist">
      } },
</repeat name="variants">
    ] },
</repeat name="items">
};
