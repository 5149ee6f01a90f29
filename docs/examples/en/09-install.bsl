// When attaching fails, the add-in is installed on the user's computer and
// attached again. It is installed only if the user agrees.

// Synchronously (synchronous and modal calls allowed):
Function AttachNotilka() Export
	
	If AttachAddIn("CommonTemplate.Notilka", "Notilka",
			AddInType.Native, AddInAttachmentType.NotIsolated) Then
		Return True;
	EndIf;
	
	Answer = DoQueryBox("The icon in the notification area needs the Notilka add-in. Install it?",
		QuestionDialogMode.YesNo);
	If Answer <> DialogReturnCode.Yes Then
		Return False;
	EndIf;
	InstallAddIn("CommonTemplate.Notilka");
	
	Return AttachAddIn("CommonTemplate.Notilka", "Notilka",
		AddInType.Native, AddInAttachmentType.NotIsolated);
	
EndFunction

// Asynchronously (platform 8.3.21 or later):
Async Function AttachNotilkaAsync() Export
	
	If Await AttachAddInAsync("CommonTemplate.Notilka", "Notilka",
			AddInType.Native, AddInAttachmentType.NotIsolated) Then
		Return True;
	EndIf;
	
	Answer = Await DoQueryBoxAsync("The icon in the notification area needs the Notilka add-in. Install it?",
		QuestionDialogMode.YesNo);
	If Answer <> DialogReturnCode.Yes Then
		Return False;
	EndIf;
	Await InstallAddInAsync("CommonTemplate.Notilka");
	
	Return Await AttachAddInAsync("CommonTemplate.Notilka", "Notilka",
		AddInType.Native, AddInAttachmentType.NotIsolated);
	
EndFunction

// Call it instead of AttachAddIn in example 9.1:
//	If Not AttachNotilka() Then ...
// and in example 9.7:
//	If Not Await AttachNotilkaAsync() Then ...
// On a platform before 8.3.18 the asynchronous install is BeginInstallAddIn(
//	New NotifyDescription("AfterNotilkaInstalled", ThisObject), "CommonTemplate.Notilka"),
// and the attach after it BeginAttachingAddIn, as in example 9.8.
