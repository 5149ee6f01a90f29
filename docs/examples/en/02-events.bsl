// Managed application module: the add-in's events arrive here. A managed form
// gets the same events in the handler of its event "ExternalEvent", with the
// same three parameters (example 9.10).

Procedure ExternEventProcessing(Source, Event, Data)
	
	If Source = "NOTILKA" Then
		
		If Event = "TRAY_ICON_CLICK" Then
			// Data is the icon's whole hint.
			Message("Icon clicked: " + Data);
			
		ElsIf Event = "TRAY_ICON_DBLCLICK" Then
			// The add-in has already shown the 1C main window.
			Message("Icon double-clicked: " + Data);
			
		ElsIf Event = "EXT_MESSAGE1_CLICK" Then
			Message("Menu entry ""Внешнее событие 1"" chosen");
			
		ElsIf Event = "EXT_MESSAGE2_CLICK" Then
			Message("Menu entry ""Внешнее событие 2"" chosen");
			
		ElsIf Event = "MAIN_TIMER_EVENT" Then
			// Data is the timer's interval in milliseconds, as text.
			Message("Main timer, interval " + Data + " ms");
			
		ElsIf Event = "BACK_TIMER_EVENT" Then
			Message("Back timer fired after " + Data + " ms");
			
		ElsIf Event = "DESKTOP_ALERT_CLICK" Then
			// Data is the alert's hint, or its message text when the hint is empty.
			Message("Alert clicked: " + Data);
			
		Else
			// A balloon click: Event is the balloon's title, Data its text.
			Message("Balloon """ + Event + """ clicked: " + Data);
			
		EndIf;
		
	EndIf;
	
EndProcedure
