// Managed application module, a sequel to example 9.1: checking the add-in's
// version after an update. The configuration knows which version of Notilka
// its code is written for: ExpectedNotilkaVersion() is changed together with
// the package in the template Notilka.

Function ExpectedNotilkaVersion()
	
	Return "1.0.0";
	
EndFunction

// Called right after Notilka = New("AddIn.Notilka.V8Notilka").
Procedure CheckNotilkaVersion()
	
	// Version is a read-only property: the version of the library loaded, as
	// "major.minor.patch". Versions are compared for equality: as texts,
	// "1.10.0" would come before "1.9.0".
	// (When synchronous calls are forbidden: Await Notilka.GetVersionAsync().)
	If Notilka.Version = ExpectedNotilkaVersion() Then
		Return;
	EndIf;
	
	// For instance, the template holds another package than the configuration's code expects.
	Message(StrTemplate("The Notilka add-in is version %1, the configuration is made for version %2.",
		Notilka.Version, ExpectedNotilkaVersion()));
	
EndProcedure
