// Common module NotilkaClient (check boxes "Client (managed application)" and
// "Client (ordinary application)") in the style of configurations built on the
// Standard Subsystems Library (SSL, БСП). The add-in object is kept in the
// global variable ApplicationParameters (a Map, an exported variable of the
// application module) under the key "Notilka.Object": the library's name, a
// dot, the parameter's name. The rest of the configuration calls only the
// exported methods of this module:
//
//	// Application module
//	Procedure OnStart()
//		NotilkaClient.SetIconHint("Accounting: running");
//	EndProcedure
//
//	Procedure ExternEventProcessing(Source, Event, Data)
//		NotilkaClient.ExternEventProcessing(Source, Event, Data);
//	EndProcedure
//
//	// A document form
//	NotilkaClient.ShowAlert("New order", "Order No. 125", "Order:125");

// The add-in object. The first call attaches the add-in and creates the object,
// one per session; Undefined when the add-in does not work here or could not be
// attached (the next call then tries again).
Function Notilka() Export
	
	ParameterName = "Notilka.Object";
	If ApplicationParameters[ParameterName] <> Undefined Then
		Return ApplicationParameters[ParameterName];
	EndIf;
	
	If Not AddInWorksHere() Then
		Return Undefined;
	EndIf;
	If Not AttachAddIn("CommonTemplate.Notilka", "Notilka",
			AddInType.Native, AddInAttachmentType.NotIsolated) Then
		Return Undefined;
	EndIf;
	
	ApplicationParameters.Insert(ParameterName, New("AddIn.Notilka.V8Notilka"));
	Return ApplicationParameters[ParameterName];
	
EndFunction

// Sets the icon's hint.
Procedure SetIconHint(Hint) Export
	
	AddIn = Notilka();
	If AddIn <> Undefined Then
		AddIn.SetHint(Hint);
	EndIf;
	
EndProcedure

// Shows an alert for 10 seconds in the bottom-right corner; a click on its text
// brings Hint back to ExternEventProcessing.
Procedure ShowAlert(Header, Text, Hint = "") Export
	
	AddIn = Notilka();
	If AddIn <> Undefined Then
		AddIn.CreateDesktopAlert(Header, Text, "", 10, False, Hint);
	EndIf;
	
EndProcedure

// The add-in's events, passed on from ExternEventProcessing of the application module.
Procedure ExternEventProcessing(Source, Event, Data) Export
	
	If Source <> "NOTILKA" Then
		Return;
	EndIf;
	
	If Event = "DESKTOP_ALERT_CLICK" Then
		// Data is the alert's hint; the 1C main window is already brought forward.
		Message("Open " + Data);
	ElsIf Event = "TRAY_ICON_CLICK" Then
		Message("Icon clicked: " + Data);
	EndIf;
	
EndProcedure

// True in the Windows clients, 32- and 64-bit, and the Linux x86_64 clients
// (example 9.1).
Function AddInWorksHere()
	
#If WebClient Then
	Return False;
#Else
	Info = New SystemInfo;
	Return Info.PlatformType = PlatformType.Windows_x86
		Or Info.PlatformType = PlatformType.Windows_x86_64
		Or Info.PlatformType = PlatformType.Linux_x86_64;
#EndIf
	
EndFunction
