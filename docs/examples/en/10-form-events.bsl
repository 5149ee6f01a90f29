// Managed form module. The form event "ExternalEvent" (the form's property
// palette, events tab) has the handler ExternalEvent. The object Notilka is
// the exported variable of the application module of example 9.1.

&AtClient
Procedure ShowOrder(Command)
	
	Notilka.CreateDesktopAlert("New order", "Order No. 125 from Romashka LLC", "", 10, False, "Order:125");
	
EndProcedure

&AtClient
Procedure ExternalEvent(Source, Event, Data)
	
	If Source <> "NOTILKA" Then
		Return;
	EndIf;
	
	If Event = "DESKTOP_ALERT_CLICK" Then
		// Data is the alert's hint; the 1C main window is already brought forward.
		Message("Open " + Data);
	ElsIf Event = "EXT_MESSAGE1_CLICK" Then
		Message("Menu entry ""Внешнее событие 1"" chosen");
	EndIf;
	
EndProcedure
