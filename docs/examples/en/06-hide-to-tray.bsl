// Take 1C off the taskbar: the window stays, but it has no taskbar button.
Notilka.HideFromTaskPanel();
Notilka.SetHint("Accounting: double-click to open");

// Leave only "Закрыть 1C", "Спрятать окно 1С" and "Показать окно 1С" in the
// icon's menu: without the entries "Внешнее событие 1" and "Внешнее событие 2".
// Writing the same value again changes nothing; True brings both entries back.
Notilka.PropertyShowExtraItems = False;

// From then on the user hides the window with the icon's menu entry
// "Спрятать окно 1С" and brings it back with a double click on the icon or
// the entry "Показать окно 1С".
