/* The current price of every article and variant value, written anew each
   time the shop is built: the basket takes its prices from here, so a basket
   filled before a price change shows the new price. Numbers are the stored
   values (format="exact"): a weight of 0.002 kg counts as such, not as 0.00. */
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
  <macro name="itemsId"/>: { name: "<macro name="itemsName"/>", nr: "<macro name="itemsItemno"/>", p1: <macro name="itemsPrice_one" format="exact"/>, p2: <macro name="itemsPrice_two" format="exact"/>, steuer: <macro name="itemsTax" format="exact"/>, gewicht: <macro name="itemsWeight" format="exact"/>,
    staffel: [<repeat name="itemsdiscount">{ ab: <macro name="itemsdiscountFromamount"/>, prozent: <macro name="itemsdiscountPercent" format="exact"/> }, </repeat name="itemsdiscount">],
    varianten: [
<repeat name="variants">
      { id: <macro name="variantsId"/>, name: "<macro name="variantsName"/>", werte: {
<repeat name="variantslist">
        <macro name="variantslistId"/>: { name: "<macro name="variantslistName"/>", nr: "<macro name="variantslistSubno"/>", p1: <macro name="variantslistPrice_one" format="exact"/>, p2: <macro name="variantslistPrice_two" format="exact"/> },
</repeat name="variantslist">
      } },
</repeat name="variants">
    ] },
</repeat name="items">
};
