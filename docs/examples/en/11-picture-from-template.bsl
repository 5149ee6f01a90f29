// Managed form module. The configuration has a common template "OrderPicture"
// of the type "Binary data", loaded from a .bmp file (Windows bitmap). The
// add-in reads a picture only from a file on the user's computer: the template
// is written to a temporary file and its path is passed. The object Notilka is
// the exported variable of the application module of example 9.1.

&AtServerNoContext
Function OrderPictureData()
	
	// GetCommonTemplate exists on the server and in the thick client, not in the thin one.
	Return GetCommonTemplate("OrderPicture");
	
EndFunction

&AtClient
Procedure ShowOrder(Command)
	
	// The name of a temporary file with the extension "bmp" ends in ".bmp": by this
	// extension (in any letter case) the add-in knows a picture. A path without it
	// gives the built-in picture and a notice naming the path.
	FileName = GetTempFileName("bmp");
	OrderPictureData().Write(FileName);
	
	Try
		Notilka.CreateDesktopAlert("New order", "Order No. 125 from Romashka LLC", FileName, 10, False, "Order:125");
	Except
		// The file is there but cannot be read as a picture: no alert is shown.
		Message(BriefErrorDescription(ErrorInfo()));
	EndTry;
	
	// The add-in has read the picture during the call: the file is no longer needed.
	DeleteFiles(FileName);
	
EndProcedure
