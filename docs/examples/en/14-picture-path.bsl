// Managed form module: an alert with a picture that the company puts on
// every computer, in a folder of each system's own. The same code runs in
// the Windows and the Linux client; only the path differs. On Linux, file
// names keep their letter case: name the file exactly as it is named.

// The full path of a picture file of the company's pictures folder.
&AtClient
Function CompanyPicturePath(FileName)
	
	Info = New SystemInfo;
	If Info.PlatformType = PlatformType.Linux_x86_64 Then
		// Linux: the separator is "/".
		Return "/opt/company/pictures/" + FileName;
	EndIf;
	// Windows: the separator is "\".
	Return "C:\ProgramData\Company\Pictures\" + FileName;
	
EndFunction

&AtClient
Procedure ShowOrderAlert(Command)
	
	// A path that names no file is not an error: the alert shows the
	// built-in picture, and the add-in sends a notice naming the path.
	Notilka.CreateDesktopAlert("New order", "Order No. 125 from Romashka LLC",
		CompanyPicturePath("order-125.bmp"), 10, False, "Order:125");
	
EndProcedure
