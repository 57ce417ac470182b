/* Layout "Standard": navigation, basket and order form.
   The basket lives in the browser's localStorage, so it lasts across the
   pages of the shop and across visits. All amounts in the basket are gross. */
(function () {
  "use strict";
  var VK = window.VK || (window.VK = {});
  var shop = VK.shop || { name: "", waehrung: "EUR", netto: false, pauschale: { an: false } };
  var SCHLUESSEL = "vk-warenkorb:" + shop.name;

  // The most of one basket line; the order scripts refuse more.
  var MENGE_MAX = 999;

  function liste(name) { return Array.isArray(VK[name]) ? VK[name] : []; }
  function runde(x) { return Math.round((x + (x >= 0 ? 1e-9 : -1e-9)) * 100) / 100; }
  // A number as the pages carry it: "12.90", or "12,90" where the page shows
  // German numbers without scripts.
  function zahl(s) { return Number(String(s === undefined || s === null ? "" : s).trim().replace(",", ".")); }
  // The gross amount of a price record: which of the two prices is gross
  // depends on whether the shop enters net amounts.
  function brutto(r) { return zahl(shop.netto ? r.p2 : r.p1) || 0; }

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
    if (gleich) gleich.menge = Math.min(MENGE_MAX, gleich.menge + pos.menge); else k.push(pos);
    korbSchreiben(k);
  }
  VK.hinzufuegen = hinzufuegen;

  // --- current prices ---
  // The price of an article with the chosen values of its variants (value
  // ids in the order of its variants): a value with a price of its own
  // replaces the article's price, a value with an article number its number.
  // null when the shop no longer has the article or one of the values.
  function aktuell(id, werte) {
    var a = VK.artikel && VK.artikel[id];
    if (!a) return null;
    // a variant without values offers no choice (its list on the page is empty)
    var v = (a.varianten || []).filter(function (x) { return Object.keys(x.werte || {}).length > 0; });
    if (!Array.isArray(werte) || werte.length !== v.length) return null;
    var r = { name: a.name, nr: a.nr, preis: brutto(a), steuer: zahl(a.steuer) || 0, gewicht: zahl(a.gewicht) || 0,
              staffel: (a.staffel || []).map(function (s) { return { ab: zahl(s.ab) || 0, prozent: zahl(s.prozent) || 0 }; }),
              variante: [] };
    for (var i = 0; i < v.length; i++) {
      var w = v[i].werte[werte[i]];
      if (!w) return null;
      r.variante.push(v[i].name + ": " + w.name);
      if (brutto(w) > 0) r.preis = brutto(w);
      if (w.nr) r.nr = w.nr;
    }
    r.variante = r.variante.join(", ");
    return r;
  }
  VK.aktuell = aktuell;

  // Brings the basket to the shop's current data: prices, names and rules
  // from the price list of the last build. Returns the notices for the
  // customer: changed prices, articles no longer to be had.
  function korbAktualisieren() {
    if (!VK.artikel) return [];
    var k = korbLesen(), vorher = JSON.stringify(k), neu = [], hinweise = [];
    k.forEach(function (p) {
      var a = VK.artikel[p.id];
      var werte = p.werte;
      // a line put in before the basket kept the values' ids: by their names
      if (a && !Array.isArray(werte)) {
        var namen = String(p.variante || "").split(", ");
        werte = (a.varianten || []).filter(function (v) { return Object.keys(v.werte || {}).length > 0; }).map(function (v, i) {
          var gefunden = null;
          Object.keys(v.werte).forEach(function (id) { if (namen[i] === v.name + ": " + v.werte[id].name) gefunden = id; });
          return gefunden;
        });
      }
      var c = aktuell(p.id, werte);
      if (!c) {
        hinweise.push("„" + p.name + (p.variante ? " (" + p.variante + ")" : "") +
                      "“ gibt es nicht mehr im Shop; der Artikel wurde aus dem Warenkorb entfernt.");
        return;
      }
      if (runde(c.preis) !== runde(Number(p.preis) || 0)) {
        hinweise.push("Der Preis von „" + c.name + (c.variante ? " (" + c.variante + ")" : "") + "“ hat sich geändert: " +
                      "bisher " + betrag(Number(p.preis) || 0) + ", jetzt " + betrag(c.preis) + ".");
      }
      p.werte = werte.map(String);
      p.name = c.name; p.nr = c.nr; p.variante = c.variante; p.preis = c.preis;
      p.steuer = c.steuer; p.gewicht = c.gewicht; p.staffel = c.staffel;
      p.menge = Math.min(MENGE_MAX, Math.max(1, Math.floor(Number(p.menge) || 1)));
      p.schluessel = p.id + "|" + p.werte.join(",") + "|" + (p.text || "");
      neu.push(p);
    });
    if (JSON.stringify(neu) !== vorher) korbSchreiben(neu);
    return hinweise;
  }
  VK.korbAktualisieren = korbAktualisieren;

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
        var n = zahl(e.getAttribute("data-wert") || e.textContent);
        if (e.textContent.trim() !== "" && !isNaN(n)) e.textContent = f(n);
      });
    }
    je(".betrag", betrag);
    je(".prozent", function (n) { return String(runde(n)).replace(".", ","); });
    Array.prototype.forEach.call(document.querySelectorAll(".dezimal"), function (e) {
      e.textContent = e.textContent.replace(".", ",");
    });
    // a variant value's own price in its list
    Array.prototype.forEach.call(document.querySelectorAll("option[data-p1]"), function (o) {
      var p = brutto({ p1: o.getAttribute("data-p1"), p2: o.getAttribute("data-p2") });
      if (p > 0) o.textContent = o.getAttribute("data-name") + " (" + betrag(p) + ")";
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
      var x = t.split(":"); return { ab: zahl(x[0]) || 0, prozent: zahl(x[1]) || 0 };
    });
  }
  // The article as the form shows it, with the chosen variant values.
  function formularWahl(f) {
    var d = f.dataset;
    var r = { preis: brutto(d), nr: d.nr || "", namen: [], werte: [] };
    Array.prototype.forEach.call(f.querySelectorAll("select.variante"), function (s) {
      var o = s.options[s.selectedIndex];
      if (!o) return;
      r.namen.push(s.getAttribute("data-name") + ": " + o.getAttribute("data-name"));
      r.werte.push(o.value);
      var vp = brutto({ p1: o.getAttribute("data-p1"), p2: o.getAttribute("data-p2") });
      if (vp > 0) r.preis = vp;
      if (o.getAttribute("data-nr")) r.nr = o.getAttribute("data-nr");
    });
    return r;
  }

  function inKorbFormulare() {
    Array.prototype.forEach.call(document.querySelectorAll("form.inskorb"), function (f) {
      // the price and the article number shown follow the chosen variant values
      var preisFeld = f.parentNode ? f.parentNode.querySelector(".preis") : null;
      var nrFeld = f.parentNode ? f.parentNode.querySelector(":scope > .nr") : null;
      function wahlZeigen() {
        var w = formularWahl(f);
        if (preisFeld) preisFeld.textContent = betrag(w.preis);
        if (nrFeld && w.nr) nrFeld.textContent = "Art.-Nr. " + w.nr;
      }
      Array.prototype.forEach.call(f.querySelectorAll("select.variante"), function (s) {
        s.addEventListener("change", wahlZeigen);
      });
      if (f.querySelector("select.variante")) wahlZeigen();
      f.addEventListener("submit", function (ev) {
        ev.preventDefault();
        var d = f.dataset;
        var wahl = formularWahl(f);
        var mengeFeld = f.querySelector("input[name=menge]");
        var menge = Math.min(MENGE_MAX, Math.max(1, Math.floor(Number(mengeFeld ? mengeFeld.value : 1) || 1)));
        var textFeld = f.querySelector("input[name=angabe]");
        var text = textFeld ? textFeld.value.trim() : "";
        var variante = wahl.namen.join(", ");
        hinzufuegen({
          schluessel: d.id + "|" + wahl.werte.join(",") + "|" + text,
          id: Number(d.id), werte: wahl.werte, nr: wahl.nr, name: d.name, variante: variante, text: text,
          preis: wahl.preis, steuer: zahl(d.steuer) || 0, gewicht: zahl(d.gewicht) || 0,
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
    var hinweise = korbAktualisieren();
    var hinweisFeld = document.getElementById("korbhinweis");
    if (hinweisFeld && hinweise.length) {
      hinweisFeld.textContent = "";
      hinweise.forEach(function (h) { hinweisFeld.appendChild(el("div", {}, h)); });
    }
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
      var menge = el("input", { type: "number", min: "0", max: String(MENGE_MAX), step: "1", value: String(z.menge), "aria-label": "Menge" });
      menge.addEventListener("change", function () {
        var k = korbLesen();
        var n = Math.min(MENGE_MAX, Math.max(0, Math.floor(Number(menge.value) || 0)));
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
      // the labels stand before the amounts where the table's head is hidden (narrow screens)
      tr.appendChild(el("td", { "class": "zahl", "data-label": "Einzelpreis" }, betrag(z.pos.preis)));
      tr.appendChild(el("td", { "class": "zahl", "data-label": "Mengenrabatt" },
                        z.prozent ? "−" + String(z.prozent).replace(".", ",") + " %" : ""));
      tr.appendChild(el("td", { "class": "zahl summe", "data-label": "Summe" }, betrag(z.summe)));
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
    // the prices of this build, also when the page has been open for a while
    var vorher = JSON.stringify(korb);
    korbZeigen();
    korb = korbLesen();
    if (!korb.length) return fehler("Ihr Warenkorb ist leer.");
    if (JSON.stringify(korb) !== vorher) return fehler("Ihr Warenkorb wurde an die aktuellen Preise angepasst. Bitte prüfen Sie ihn und bestellen Sie dann noch einmal.");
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
    feld("ZahlungsartId", zahlart ? String(zahlart.id) : "");
    var pos = document.getElementById("positionen");
    if (pos) {
      pos.textContent = "";
      r.zeilen.forEach(function (l) {
        [["artikelid[]", String(l.pos.id)], ["werte[]", (l.pos.werte || []).join(",")],
         ["artnr[]", l.pos.nr], ["artikel[]", l.pos.name], ["variante[]", l.pos.variante], ["angabe[]", l.pos.text],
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
    // the answer page of a sent order
    if (document.body.hasAttribute("data-korbleeren")) korbSchreiben([]);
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
