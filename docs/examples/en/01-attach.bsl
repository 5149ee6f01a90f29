// Managed application module (or ordinary application module): its code runs
// on the client only. The configuration has a common template "Notilka" of
// the type "Add-in", loaded from the file Notilka.zip.

Var Notilka Export; // the add-in object: lives as long as the session

Procedure OnStart()
	
	If Not NotilkaWorksHere() Then
		Return;
	EndIf;
	
	// NotIsolated: the add-in works on the 1C client's own windows (its main
	// window, the icon in the notification area); from a separate process it
	// would not find them.
	Attached = AttachAddIn("CommonTemplate.Notilka", "Notilka",
		AddInType.Native, AddInAttachmentType.NotIsolated);
	If Not Attached Then
		Message("Cannot attach the Notilka add-in");
		Return;
	EndIf;
	
	// "Notilka" is the name given at attach; "V8Notilka" the add-in's object name.
	// The object puts its icon into the notification area at once.
	Notilka = New("AddIn.Notilka.V8Notilka");
	Notilka.SetHint("Accounting: running");
	
EndProcedure

// True in the Windows thin and thick clients, 32- and 64-bit, and in the
// Linux x86_64 thin and thick clients. The add-in does not work in the web
// client, in the 32-bit Linux client or in the macOS clients.
Function NotilkaWorksHere() Export
	
#If WebClient Then
	Return False;
#Else
	Info = New SystemInfo;
	Return Info.PlatformType = PlatformType.Windows_x86
		Or Info.PlatformType = PlatformType.Windows_x86_64
		Or Info.PlatformType = PlatformType.Linux_x86_64;
#EndIf
	
EndFunction
