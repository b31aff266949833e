#pragma once
// The calling convention between the configuration program and the person plug-in persmod.so.
// Plain C, shared by the program and the plug-ins built here.
//
// - Every entry point and every operation has C linkage and the platform's C calling convention.
// - A text is one length byte followed by at most 255 bytes in CP1252 (no terminating zero).
// - A date is a double: days since 30 December 1899, the time of day as the fraction.
// - A Boolean is one byte: 0 false, anything else true.
// - ExportName fills the caller's buffer of 256 bytes with a text as above.
// - The operations handed to the plug-in are plain function pointers; they never let an
//   exception out and answer true (1) on success.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t TPmBool;
typedef const unsigned char* TPmText;

enum { PmTextBufferSize = 256 };

// The operations the program hands over.
typedef TPmBool (*TPmPersonOpExt)(TPmText group, TPmText persId, TPmText firstName, TPmText lastName, TPmText remark,
                                  double entryDate, double exitDate);
typedef TPmBool (*TPmPersonOp)(TPmText group, TPmText persId, TPmText firstName, TPmText lastName, TPmText remark);
typedef TPmBool (*TPmAddKeyExt)(TPmText persId, TPmText keyNr, TPmText originalKey, int32_t keyType, int32_t keyState);
typedef TPmBool (*TPmDeleteKeyExt)(TPmText persId, TPmText keyNr, int32_t keyType, int32_t keyState);
typedef TPmBool (*TPmChangeKeyExt)(TPmText persId, TPmText keyNr, TPmText originalKey, int32_t keyType, int32_t keyState);
typedef TPmBool (*TPmKeyOp)(TPmText persId, TPmText keyNr, int32_t keyType, int32_t keyState);
typedef TPmBool (*TPmDeleteAllKeys)(TPmText persId);

// The plug-in's entry points (each optional).
typedef void (*TPmExportName)(unsigned char* buffer);
typedef TPmBool (*TPmFlag)(void); // Init, CanModifyPerson, CanModifyKey, PGroupExists, AutoDelKey, PersMustExist
typedef TPmBool (*TPmPersModifierExt)(TPmPersonOpExt addPerson, TPmPersonOpExt deletePerson, TPmPersonOpExt changePerson);
typedef TPmBool (*TPmPersModifier)(TPmPersonOp addPerson, TPmPersonOp deletePerson, TPmPersonOp changePerson);
typedef TPmBool (*TPmKeyModifierExt)(TPmAddKeyExt addKey, TPmDeleteKeyExt deleteKey, TPmChangeKeyExt changeKey,
                                     TPmDeleteAllKeys deleteAllKeys);
typedef TPmBool (*TPmKeyModifier)(TPmKeyOp addKey, TPmKeyOp deleteKey, TPmKeyOp changeKey, TPmDeleteAllKeys deleteAllKeys);
typedef void (*TPmExit)(void);

#ifdef __cplusplus
}
#endif
