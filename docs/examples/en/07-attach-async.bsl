// Managed application module, platform 8.3.21 or later. This is how the
// add-in is attached when the configuration property "Synchronous calls of
// platform extensions and add-ins mode" is "Do not use".
// NotilkaWorksHere() is in example 9.1.

Var Notilka Export;

Async Procedure OnStart()
	
	If Not NotilkaWorksHere() Then
		Return;
	EndIf;
	
	Attached = Await AttachAddInAsync("CommonTemplate.Notilka", "Notilka",
		AddInType.Native, AddInAttachmentType.NotIsolated);
	If Not Attached Then
		Message("Cannot attach the Notilka add-in");
		Return;
	EndIf;
	
	// The object is created as with the synchronous attach.
	Notilka = New("AddIn.Notilka.V8Notilka");
	
	// The synchronous call Notilka.SetHint(...) is forbidden here: the method is
	// called in its form "method name + Async", awaiting its completion.
	Await Notilka.SetHintAsync("Accounting: running");
	Await Notilka.ShowBalloonAsync("Accounting started", "Accounting", 1, 30);
	
	// Properties are read and written through Get…Async and Set…Async.
	Await Notilka.SetPropertyShowExtraItemsAsync(False);
	Shown = Await Notilka.GetPropertyShowExtraItemsAsync(); // False
	
	// A method that fails (the file exists but is not an icon) ends Await with
	// an exception.
	Try
		Await Notilka.SetTrayIconAsync("C:\Notilka\notilka.ico");
	Except
		Message("Icon not loaded: " + BriefErrorDescription(ErrorInfo()));
	EndTry;
	
EndProcedure
