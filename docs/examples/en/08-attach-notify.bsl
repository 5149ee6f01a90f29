// Managed application module, when synchronous calls are forbidden, on a
// platform before 8.3.18: attaching and calls with a notify description (this
// works on later versions too). NotilkaWorksHere() is in example 9.1.

Var Notilka Export;

Procedure OnStart()
	
	If Not NotilkaWorksHere() Then
		Return;
	EndIf;
	
	// On platform 8.3.21 or later add AddInAttachmentType.NotIsolated as the
	// fifth parameter.
	BeginAttachingAddIn(
		New NotifyDescription("AfterNotilkaAttached", ThisObject),
		"CommonTemplate.Notilka", "Notilka", AddInType.Native);
	
EndProcedure

Procedure AfterNotilkaAttached(Attached, AdditionalParameters) Export
	
	If Not Attached Then
		Message("Cannot attach the Notilka add-in");
		Return;
	EndIf;
	
	Notilka = New("AddIn.Notilka.V8Notilka");
	
	// A method: BeginCalling<MethodName>(NotifyDescription, the method's parameters).
	Notilka.BeginCallingSetHint(
		New NotifyDescription("AfterNotilkaCall", ThisObject), "Accounting: running");
	Notilka.BeginCallingSetMainTimer(
		New NotifyDescription("AfterNotilkaCall", ThisObject), 300000);
	
	// A property: BeginSetting<PropertyName> and BeginGetting<PropertyName>.
	Notilka.BeginSettingPropertyShowExtraItems(
		New NotifyDescription("AfterNotilkaPropertySet", ThisObject), False);
	
EndProcedure

Procedure AfterNotilkaCall(CallResult, CallParameters, AdditionalParameters) Export
	
	// Notilka's methods return no value: CallResult is Undefined.
	
EndProcedure

Procedure AfterNotilkaPropertySet(AdditionalParameters) Export
	
	// The write has completed; now the property can be read.
	Notilka.BeginGettingPropertyShowExtraItems(
		New NotifyDescription("AfterNotilkaPropertyRead", ThisObject));
	
EndProcedure

Procedure AfterNotilkaPropertyRead(Value, AdditionalParameters) Export
	
	// Value is False, written in AfterNotilkaAttached.
	
EndProcedure
