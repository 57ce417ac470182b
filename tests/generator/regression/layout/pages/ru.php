Rückgaberecht

Sie können die erhaltene Ware ohne Angabe von Gründen innerhalb von vierzehn Tagen durch Rücksendung der Ware zurückgeben. Die Frist beginnt nach Erhalt der Ware. Nur bei nicht paketversandfähiger Ware (zum Beispiel bei sperrigen Gütern) können Sie die Rückgabe auch durch ein Rücknahmeverlangen in Textform erklären. Zur Wahrung der Frist genügt die rechtzeitige Absendung der Ware oder des Rücknahmeverlangens.

Die Rücksendung oder das Rücknahmeverlangen richten Sie bitte an die im Impressum genannte Anschrift.

Rückgabefolgen

Im Falle einer wirksamen Rückgabe erstatten wir Ihnen den Kaufpreis und die von Ihnen bezahlten Lieferkosten. Bei einer Verschlechterung der Ware, die über die bloße Prüfung hinausgeht, kann ein angemessener Wertersatz verlangt werden.

(Mustertext des Layouts: Bitte prüfen und passen Sie diesen Text unter "Optionen" - "Bearbeiten" an Ihr Geschäft an.)
