/* Layout "Standard": navigation, basket and order form.
   The basket lives in the browser's localStorage, so it lasts across the
   pages of the shop and across visits. All amounts in the basket are gross. */
(function () {
  "use strict";
  var VK = window.VK || (window.VK = {});
  var shop = VK.shop || { name: "", waehrung: "EUR", netto: false, pauschale: { an: false } };
  var SCHLUESSEL = "vk-warenkorb:" + shop.name;

  function liste(name) { return Array.isArray(VK[name]) ? VK[name] : []; }
  function runde(x) { return Math.round((x + (x >= 0 ? 1e-9 : -1e-9)) * 100) / 100; }
  // The gross amount of a price record: which of the two prices is gross
  // depends on whether the shop enters net amounts.
  function brutto(r) { return Number(shop.netto ? r.p2 : r.p1) || 0; }

  function betrag(x) {
    var s = runde(x).toFixed(2).split(".");
    s[0] = s[0].replace(/\B(?=(\d{3})+(?!\d))/g, ".");
    return s.join(",") + " " + (shop.waehrung || "EUR");
  }
  VK.betrag = betrag;

  // The step of a table that applies to a value: the one with the highest
  // threshold that the value reaches; null when none is reached.
  function stufe(tabelle, wert) {
    var best = null;
    tabelle.forEach(function (s) {
      if (wert >= Number(s.ab) && (best === null || Number(s.ab) >= Number(best.ab))) best = s;
    });
    return best;
  }
  VK.stufe = stufe;

  // --- storage ---
  function speicher() {
    try { var t = "__vk"; window.localStorage.setItem(t, t); window.localStorage.removeItem(t); return window.localStorage; }
    catch (e) { return null; }
  }
  var ablage = speicher();
  var notKorb = [];
  function korbLesen() {
    if (!ablage) return notKorb;
    try { var k = JSON.parse(ablage.getItem(SCHLUESSEL) || "[]"); return Array.isArray(k) ? k : []; }
    catch (e) { return []; }
  }
  function korbSchreiben(k) {
    if (ablage) ablage.setItem(SCHLUESSEL, JSON.stringify(k)); else notKorb = k;
    anzahlZeigen();
  }
  VK.korbLesen = korbLesen;
  VK.korbLeeren = function () { korbSchreiben([]); };

  function hinzufuegen(pos) {
    var k = korbLesen();
    var gleich = k.filter(function (p) { return p.schluessel === pos.schluessel; })[0];
    if (gleich) gleich.menge += pos.menge; else k.push(pos);
    korbSchreiben(k);
  }
  VK.hinzufuegen = hinzufuegen;

  // --- totals ---
  // Quantity discounts per line; the order discount is the highest of the
  // steps reached by quantity, weight and order value; shipping is the flat
  // charge when it is switched on, otherwise the dearer of the quantity and
  // weight steps, replaced by the order value step once one is reached;
  // then the fee of the payment option. Every amount is gross, the tax is
  // the part of it that each rate holds.
  function rechne(korb, zahlart) {
    var r = { zeilen: [], waren: 0, anzahl: 0, gewicht: 0, rabattProzent: 0, rabatt: 0, versand: 0,
              gebuehr: 0, gesamt: 0, steuern: {} };
    korb.forEach(function (p) {
      var menge = Math.max(0, Math.floor(Number(p.menge) || 0));
      var roh = runde(p.preis * menge);
      var st = stufe(p.staffel || [], menge);
      var proz = st ? Number(st.prozent) : 0;
      var summe = runde(roh * (1 - proz / 100));
      r.zeilen.push({ pos: p, menge: menge, roh: roh, prozent: proz, summe: summe });
      r.waren = runde(r.waren + summe);
      r.anzahl += menge;
      r.gewicht += (Number(p.gewicht) || 0) * menge;
    });
    r.gewicht = Math.round(r.gewicht * 1000) / 1000;
    [stufe(liste("rabattMenge"), r.anzahl), stufe(liste("rabattGewicht"), r.gewicht), stufe(liste("rabattWert"), r.waren)]
      .forEach(function (s) { if (s && Number(s.prozent) > r.rabattProzent) r.rabattProzent = Number(s.prozent); });
    r.rabatt = runde(r.waren * r.rabattProzent / 100);
    var nachRabatt = runde(r.waren - r.rabatt);
    var versandSteuer = 0;
    if (r.anzahl > 0) {
      if (shop.pauschale && shop.pauschale.an) {
        r.versand = brutto(shop.pauschale);
        versandSteuer = Number(shop.pauschale.steuer) || 0;
      } else {
        var gefunden = false;
        [stufe(liste("versandMenge"), r.anzahl), stufe(liste("versandGewicht"), r.gewicht)].forEach(function (s) {
          if (s && (!gefunden || brutto(s) > r.versand)) { r.versand = brutto(s); versandSteuer = Number(s.steuer) || 0; gefunden = true; }
        });
        var w = stufe(liste("versandWert"), nachRabatt);
        if (w) { r.versand = brutto(w); versandSteuer = Number(w.steuer) || 0; }
      }
      if (zahlart) r.gebuehr = brutto(zahlart);
    }
    r.versand = runde(r.versand);
    r.gebuehr = runde(r.gebuehr);
    r.gesamt = runde(nachRabatt + r.versand + r.gebuehr);
    function steuer(satz, b) {
      satz = Number(satz) || 0;
      if (!b || satz <= 0) return;
      r.steuern[satz] = (r.steuern[satz] || 0) + b * satz / (100 + satz);
    }
    r.zeilen.forEach(function (z) { steuer(z.pos.steuer, z.summe * (1 - r.rabattProzent / 100)); });
    steuer(versandSteuer, r.versand);
    if (zahlart) steuer(zahlart.steuer, r.gebuehr);
    Object.keys(r.steuern).forEach(function (k) { r.steuern[k] = runde(r.steuern[k]); });
    return r;
  }
  VK.rechne = rechne;

  // --- page pieces ---
  var wurzel = "";
  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (a) { e.setAttribute(a, attrs[a]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function gruppenZiel(g) {
    return wurzel + (g.artikel ? "groups/g_" + g.id + "/itemsna1.htm" : "pages/gruppen.htm#g_" + g.id);
  }

  function navigation() {
    var ziel = document.getElementById("gruppennav");
    if (!ziel) return;
    var gruppen = liste("gruppen");
    var aktiv = Number(document.body.getAttribute("data-gruppe"));
    var kinder = {};
    var ids = {};
    gruppen.forEach(function (g) { ids[g.id] = true; });
    gruppen.forEach(function (g) {
      var e = ids[g.eltern] ? g.eltern : -1;
      (kinder[e] = kinder[e] || []).push(g);
    });
    function baum(eltern) {
      var ul = el("ul");
      (kinder[eltern] || []).forEach(function (g) {
        var li = el("li");
        var a = el("a", { href: gruppenZiel(g) }, g.name);
        if (g.id === aktiv) { a.className = "aktiv"; a.setAttribute("aria-current", "page"); }
        li.appendChild(a);
        if (kinder[g.id]) li.appendChild(baum(g.id));
        ul.appendChild(li);
      });
      return ul;
    }
    ziel.textContent = "";
    ziel.appendChild(baum(-1));
  }

  function pfad() {
    var ziel = document.getElementById("pfad");
    var id = Number(document.body.getAttribute("data-gruppe"));
    if (!ziel || !id) return;
    var nachId = {};
    liste("gruppen").forEach(function (g) { nachId[g.id] = g; });
    var kette = [];
    for (var g = nachId[id], n = 0; g && n < 50; g = nachId[g.eltern], n++) kette.unshift(g);
    kette.forEach(function (g) {
      ziel.appendChild(document.createTextNode(" › "));
      ziel.appendChild(el("a", { href: gruppenZiel(g) }, g.name));
    });
  }

  // The pages carry numbers as the shop build writes them ("19.00"); shown
  // the German way: amounts with currency, rates without needless decimals.
  function zahlenFormatieren() {
    function je(sel, f) {
      Array.prototype.forEach.call(document.querySelectorAll(sel), function (e) {
        var n = Number(e.getAttribute("data-wert") || e.textContent);
        if (e.textContent.trim() !== "" && !isNaN(n)) e.textContent = f(n);
      });
    }
    je(".betrag", betrag);
    je(".prozent", function (n) { return String(runde(n)).replace(".", ","); });
    Array.prototype.forEach.call(document.querySelectorAll(".dezimal"), function (e) {
      e.textContent = e.textContent.replace(".", ",");
    });
  }

  function anzahlZeigen() {
    var n = korbLesen().reduce(function (s, p) { return s + (Number(p.menge) || 0); }, 0);
    Array.prototype.forEach.call(document.querySelectorAll(".korbanzahl"), function (e) { e.textContent = String(n); });
  }

  function menue() {
    var k = document.getElementById("menueknopf");
    var leiste = document.getElementById("seitenleiste");
    if (!k || !leiste) return;
    k.addEventListener("click", function () {
      var offen = leiste.classList.toggle("offen");
      k.setAttribute("aria-expanded", offen ? "true" : "false");
    });
  }

  function galerie() {
    var gross = document.getElementById("grossbild");
    if (!gross) return;
    Array.prototype.forEach.call(document.querySelectorAll(".galerie .klein a"), function (a) {
      a.addEventListener("click", function (ev) {
        ev.preventDefault();
        gross.src = a.getAttribute("href");
        gross.removeAttribute("width");
        gross.removeAttribute("height");
        gross.alt = a.getAttribute("title") || "";
      });
    });
  }

  // A form of class "inskorb" carries the article's data; its selects are
  // the variants, its number field the quantity, its text field the input.
  function staffelLesen(s) {
    return String(s || "").split(";").filter(Boolean).map(function (t) {
      var x = t.split(":"); return { ab: Number(x[0]) || 0, prozent: Number(x[1]) || 0 };
    });
  }
  function inKorbFormulare() {
    Array.prototype.forEach.call(document.querySelectorAll("form.inskorb"), function (f) {
      f.addEventListener("submit", function (ev) {
        ev.preventDefault();
        var d = f.dataset;
        var preis = Number(shop.netto ? d.p2 : d.p1) || 0;
        var nr = d.nr || "";
        var werte = [];
        Array.prototype.forEach.call(f.querySelectorAll("select.variante"), function (s) {
          var o = s.options[s.selectedIndex];
          if (!o) return;
          werte.push(s.getAttribute("data-name") + ": " + o.getAttribute("data-name"));
          var vp = Number(shop.netto ? o.getAttribute("data-p2") : o.getAttribute("data-p1")) || 0;
          if (vp > 0) preis = vp;
          if (o.getAttribute("data-nr")) nr = o.getAttribute("data-nr");
        });
        var mengeFeld = f.querySelector("input[name=menge]");
        var menge = Math.max(1, Math.floor(Number(mengeFeld ? mengeFeld.value : 1) || 1));
        var textFeld = f.querySelector("input[name=angabe]");
        var text = textFeld ? textFeld.value.trim() : "";
        var variante = werte.join(", ");
        hinzufuegen({
          schluessel: d.id + "|" + variante + "|" + text,
          id: Number(d.id), nr: nr, name: d.name, variante: variante, text: text,
          preis: preis, steuer: Number(d.steuer) || 0, gewicht: Number(d.gewicht) || 0,
          staffel: staffelLesen(d.staffel), url: d.url || "", menge: menge
        });
        var m = f.querySelector(".meldung");
        if (m) {
          m.textContent = "";
          m.className = "meldung ok";
          m.appendChild(document.createTextNode(menge + " × " + d.name + " liegt im Warenkorb. "));
          m.appendChild(el("a", { href: wurzel + "pages/warenkorb.htm" }, "Zum Warenkorb"));
        }
      });
    });
  }

  // --- basket page ---
  function gewaehlteZahlart() {
    var r = document.querySelector("input[name=Zahlungsart]:checked");
    if (!r) return null;
    var id = Number(r.getAttribute("data-id"));
    return liste("zahlarten").filter(function (z) { return Number(z.id) === id; })[0] || null;
  }

  function korbZeigen() {
    var tabelle = document.getElementById("korbzeilen");
    if (!tabelle) return;
    var korb = korbLesen();
    var r = rechne(korb, gewaehlteZahlart());
    tabelle.textContent = "";
    document.getElementById("korbleer").hidden = korb.length > 0;
    document.getElementById("korbvoll").hidden = korb.length === 0;
    r.zeilen.forEach(function (z, i) {
      var tr = el("tr");
      var td = el("td");
      var name = z.pos.url ? el("a", { href: wurzel + z.pos.url }, z.pos.name) : el("span", {}, z.pos.name);
      td.appendChild(name);
      if (z.pos.nr) td.appendChild(el("div", { "class": "nr" }, "Art.-Nr. " + z.pos.nr));
      if (z.pos.variante) td.appendChild(el("div", { "class": "nr" }, z.pos.variante));
      if (z.pos.text) td.appendChild(el("div", { "class": "nr" }, "Angabe: " + z.pos.text));
      tr.appendChild(td);
      var tdm = el("td");
      var menge = el("input", { type: "number", min: "0", step: "1", value: String(z.menge), "aria-label": "Menge" });
      menge.addEventListener("change", function () {
        var k = korbLesen();
        var n = Math.max(0, Math.floor(Number(menge.value) || 0));
        if (n === 0) k.splice(i, 1); else k[i].menge = n;
        korbSchreiben(k);
        korbZeigen();
      });
      tdm.appendChild(menge);
      var weg = el("button", { type: "button", "class": "knopf leise klein" }, "Entfernen");
      weg.addEventListener("click", function () { var k = korbLesen(); k.splice(i, 1); korbSchreiben(k); korbZeigen(); });
      tdm.appendChild(document.createTextNode(" "));
      tdm.appendChild(weg);
      tr.appendChild(tdm);
      tr.appendChild(el("td", { "class": "zahl" }, betrag(z.pos.preis)));
      tr.appendChild(el("td", { "class": "zahl" }, z.prozent ? "−" + z.prozent + " %" : ""));
      tr.appendChild(el("td", { "class": "zahl" }, betrag(z.summe)));
      tabelle.appendChild(tr);
    });
    function setze(id, text) { var e = document.getElementById(id); if (e) e.textContent = text; }
    setze("summe-waren", betrag(r.waren));
    setze("summe-rabatt", r.rabatt ? "−" + betrag(r.rabatt) + " (" + r.rabattProzent + " %)" : betrag(0));
    setze("summe-versand", betrag(r.versand));
    setze("summe-gebuehr", betrag(r.gebuehr));
    setze("summe-gesamt", betrag(r.gesamt));
    var st = document.getElementById("summe-steuer");
    if (st) {
      st.textContent = "";
      Object.keys(r.steuern).sort(function (a, b) { return a - b; }).forEach(function (satz) {
        st.appendChild(el("div", {}, "enthaltene MwSt. " + String(satz).replace(".", ",") + " %: " + betrag(r.steuern[satz])));
      });
    }
    VK.letzteRechnung = r;
    return r;
  }
  VK.korbZeigen = korbZeigen;

  function bestelltext(r) {
    var z = [];
    r.zeilen.forEach(function (l, i) {
      z.push((i + 1) + ". " + l.menge + " x " + l.pos.name + (l.pos.nr ? " (Art.-Nr. " + l.pos.nr + ")" : "") +
             (l.pos.variante ? " [" + l.pos.variante + "]" : "") + (l.pos.text ? " Angabe: " + l.pos.text : "") +
             " je " + betrag(l.pos.preis) + (l.prozent ? " abzgl. " + l.prozent + " %" : "") + " = " + betrag(l.summe));
    });
    z.push("Warenwert: " + betrag(r.waren));
    if (r.rabatt) z.push("Rabatt " + r.rabattProzent + " %: -" + betrag(r.rabatt));
    z.push("Versandkosten: " + betrag(r.versand));
    if (r.gebuehr) z.push("Zahlungsgebühr: " + betrag(r.gebuehr));
    z.push("Gesamtbetrag: " + betrag(r.gesamt));
    Object.keys(r.steuern).forEach(function (s) { z.push("darin MwSt. " + s + " %: " + betrag(r.steuern[s])); });
    return z.join("\n");
  }

  // Called by the order form's onsubmit: checks the customer's entries and
  // writes the basket into the form's fields.
  window.check = function () {
    var f = document.getElementById("Bestellung") ? document.getElementById("Bestellung").form : null;
    var meldung = document.getElementById("bestellmeldung");
    function fehler(t) { if (meldung) { meldung.className = "meldung"; meldung.textContent = t; } return false; }
    if (!f) return false;
    var korb = korbLesen();
    if (!korb.length) return fehler("Ihr Warenkorb ist leer.");
    var fehlt = [];
    Array.prototype.forEach.call(f.querySelectorAll("[data-pflicht]"), function (e) {
      if (!String(e.value || "").trim()) fehlt.push(e.getAttribute("data-pflicht"));
    });
    if (fehlt.length) return fehler("Bitte füllen Sie noch aus: " + fehlt.join(", ") + ".");
    var mail = f.elements.Email ? f.elements.Email.value.trim() : "";
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(mail)) return fehler("Bitte geben Sie eine gültige E-Mail-Adresse an.");
    var zahlart = gewaehlteZahlart();
    if (liste("zahlarten").length && !zahlart) return fehler("Bitte wählen Sie eine Zahlungsart.");
    if (f.elements.AGB && !f.elements.AGB.checked) return fehler("Bitte bestätigen Sie die Allgemeinen Geschäftsbedingungen.");
    var r = rechne(korb, zahlart);
    function feld(name, wert) { if (f.elements[name]) f.elements[name].value = wert; }
    feld("Bestellung", bestelltext(r));
    feld("Warenwert", r.waren.toFixed(2));
    feld("Rabatt", r.rabatt.toFixed(2));
    feld("Versandkosten", r.versand.toFixed(2));
    feld("Zahlungsgebuehr", r.gebuehr.toFixed(2));
    feld("Gesamtbetrag", r.gesamt.toFixed(2));
    feld("MwSt", Object.keys(r.steuern).map(function (s) { return s + "%=" + r.steuern[s].toFixed(2); }).join(" "));
    feld("Waehrung", shop.waehrung || "EUR");
    var pos = document.getElementById("positionen");
    if (pos) {
      pos.textContent = "";
      r.zeilen.forEach(function (l) {
        [["artnr[]", l.pos.nr], ["artikel[]", l.pos.name], ["variante[]", l.pos.variante], ["angabe[]", l.pos.text],
         ["menge[]", String(l.menge)], ["einzelpreis[]", l.pos.preis.toFixed(2)], ["rabatt[]", String(l.prozent)],
         ["summe[]", l.summe.toFixed(2)], ["steuer[]", String(l.pos.steuer)]].forEach(function (p) {
          pos.appendChild(el("input", { type: "hidden", name: p[0], value: p[1] || "" }));
        });
      });
    }
    // In the preview on the shop owner's computer a server script cannot run.
    if (window.location.protocol === "file:" && /\.(php\d?|cgi|pl|asp)$/i.test(f.getAttribute("action") || "")) {
      return fehler("Vorschau: Das Bestellskript arbeitet erst, wenn der Shop auf einem Webserver liegt. " +
                    "Die Bestellung wurde nicht gesendet.");
    }
    if (meldung) { meldung.className = "meldung ok"; meldung.textContent = "Ihre Bestellung wird gesendet …"; }
    return true;
  };

  function korbSeite() {
    if (!document.getElementById("korbzeilen")) return;
    Array.prototype.forEach.call(document.querySelectorAll("input[name=Zahlungsart]"), function (r) {
      r.addEventListener("change", korbZeigen);
    });
    var leeren = document.getElementById("korbleeren");
    if (leeren) leeren.addEventListener("click", function () { korbSchreiben([]); korbZeigen(); });
    korbZeigen();
  }

  function start() {
    wurzel = document.body.getAttribute("data-root") || "";
    navigation();
    pfad();
    zahlenFormatieren();
    menue();
    galerie();
    inKorbFormulare();
    korbSeite();
    anzahlZeigen();
    window.addEventListener("storage", function () { anzahlZeigen(); korbZeigen(); });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start); else start();
})();
