Widerrufsrecht

Sie können Ihre Vertragserklärung innerhalb von vierzehn Tagen ohne Angabe von Gründen widerrufen. Die Frist beginnt an dem Tag, an dem Sie oder ein von Ihnen benannter Dritter, der nicht der Beförderer ist, die Waren in Besitz genommen haben.

Um Ihr Widerrufsrecht auszuüben, teilen Sie uns (Name, Anschrift und E-Mail-Adresse finden Sie im Impressum) mit einer eindeutigen Erklärung, zum Beispiel einem Brief oder einer E-Mail, Ihren Entschluss mit, den Vertrag zu widerrufen. Zur Wahrung der Frist genügt es, dass Sie die Mitteilung vor ihrem Ablauf absenden.

Folgen des Widerrufs

Wenn Sie den Vertrag widerrufen, zahlen wir Ihnen alle Zahlungen, die wir von Ihnen erhalten haben, einschließlich der Lieferkosten (mit Ausnahme zusätzlicher Kosten, die sich aus einer von Ihnen gewählten, teureren Art der Lieferung ergeben), unverzüglich und spätestens binnen vierzehn Tagen ab dem Tag zurück, an dem Ihre Mitteilung über den Widerruf bei uns eingegangen ist. Für die Rückzahlung verwenden wir dasselbe Zahlungsmittel, das Sie bei der Bestellung eingesetzt haben, es sei denn, mit Ihnen wurde etwas anderes vereinbart. Wir können die Rückzahlung verweigern, bis wir die Waren zurückerhalten haben oder bis Sie nachgewiesen haben, dass Sie die Waren zurückgesandt haben.

Bitte senden Sie die Waren unverzüglich und spätestens binnen vierzehn Tagen ab dem Tag, an dem Sie uns über den Widerruf unterrichten, an uns zurück. Sie tragen die unmittelbaren Kosten der Rücksendung. Für einen Wertverlust der Waren müssen Sie nur aufkommen, wenn er auf einen zur Prüfung der Beschaffenheit, Eigenschaften und Funktionsweise nicht notwendigen Umgang zurückgeht.

(Mustertext des Layouts: Bitte prüfen und passen Sie diesen Text unter "Optionen" - "Bearbeiten" an Ihr Geschäft an.)
