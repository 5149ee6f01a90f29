// The interfaces between the 1C client on Linux and an add-in, declared as
// the client's compiler sees them: C++ classes with virtual destructors, in
// the Itanium ABI of g++. A virtual destructor takes two table slots (the
// complete-object and the deleting destructor), so every interface's first
// operation sits in slot 2. Texts are UTF-16 (char16_t: wchar_t is four bytes
// here), and `long` is eight bytes in every signature.
//
// The host implements the memory manager and the connection; the add-in
// implements the component's four interfaces, which the object the client
// receives carries as four table pointers at offsets 0, 8, 16 and 24.
#pragma once

#include <cstdint>

namespace notilka::host {

// The value record: 64 bytes, the text pointer at 0, its length at 8, the
// element count at 56, the type tag at 60.
struct tVariant;

class IMemoryManager {
 public:
  virtual ~IMemoryManager() {}
  virtual bool AllocMemory(void** memory, unsigned long bytes) = 0;
  virtual void FreeMemory(void** memory) = 0;
};

// The connection the client gives an object in Init.
class IAddInDefBase {
 public:
  virtual ~IAddInDefBase() {}
  virtual bool AddError(unsigned short code, const char16_t* source, const char16_t* description,
                        long scode) = 0;
  virtual bool Read(char16_t* name, tVariant* value, long* error, char16_t** description) = 0;
  virtual bool Write(char16_t* name, tVariant* value) = 0;
  virtual bool RegisterProfileAs(char16_t* name) = 0;
  virtual bool SetEventBufferDepth(long depth) = 0;
  virtual long GetEventBufferDepth() = 0;
  virtual bool ExternalEvent(char16_t* source, char16_t* message, char16_t* data) = 0;
  virtual void CleanEventBuffer() = 0;
  virtual bool SetStatusLine(char16_t* text) = 0;
  virtual void ResetStatusLine() = 0;
};

// The extended connection of newer clients: the platform's further
// interfaces (message boxes, platform information, ...) by number.
class IAddInDefBaseEx : public IAddInDefBase {
 public:
  ~IAddInDefBaseEx() override {}
  virtual void* GetInterface(int which) = 0;
};

// The component's interfaces, in the order of the object's table pointers.
class IInitDoneBase {
 public:
  virtual ~IInitDoneBase() {}
  virtual bool Init(void* connection) = 0;
  virtual bool setMemManager(void* memory) = 0;
  virtual long GetInfo() = 0;
  virtual void Done() = 0;
};

class ILanguageExtenderBase {
 public:
  virtual ~ILanguageExtenderBase() {}
  virtual bool RegisterExtensionAs(char16_t** name) = 0;
  virtual long GetNProps() = 0;
  virtual long FindProp(const char16_t* name) = 0;
  virtual const char16_t* GetPropName(long number, long alias) = 0;
  virtual bool GetPropVal(long number, tVariant* value) = 0;
  virtual bool SetPropVal(long number, tVariant* value) = 0;
  virtual bool IsPropReadable(long number) = 0;
  virtual bool IsPropWritable(long number) = 0;
  virtual long GetNMethods() = 0;
  virtual long FindMethod(const char16_t* name) = 0;
  virtual const char16_t* GetMethodName(long number, long alias) = 0;
  virtual long GetNParams(long number) = 0;
  virtual bool GetParamDefValue(long number, long param, tVariant* value) = 0;
  virtual bool HasRetVal(long number) = 0;
  virtual bool CallAsProc(long number, tVariant* params, long count) = 0;
  virtual bool CallAsFunc(long number, tVariant* result, tVariant* params, long count) = 0;
};

class LocaleBase {
 public:
  virtual ~LocaleBase() {}
  virtual void SetLocale(const char16_t* locale) = 0;
};

class UserLanguageBase {
 public:
  virtual ~UserLanguageBase() {}
  virtual void SetUserInterfaceLanguageCode(const char16_t* code) = 0;
};

// The object GetClassObject hands over: the four interfaces, in this order.
class IComponentBase : public IInitDoneBase,
                       public ILanguageExtenderBase,
                       public LocaleBase,
                       public UserLanguageBase {
 public:
  ~IComponentBase() override {}
};

// The three exports of an add-in.
using GetClassNamesFn = const char16_t* (*)();
using GetClassObjectFn = long (*)(const char16_t* name, IComponentBase** object);
using DestroyObjectFn = long (*)(IComponentBase** object);

}  // namespace notilka::host
