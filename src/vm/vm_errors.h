// Error codes that the virtual machine itself raises or returns. The values
// are the script constants of the same names; the full table of codes and
// their messages belongs to the runtime.
#pragma once

#include <cstdint>

inline constexpr int32_t ERR_MEM = 1000;                // "Out of memory!"
inline constexpr int32_t ERR_USERABORT = 1003;          // "User abort!"
inline constexpr int32_t ERR_WRITE = 1005;              // "Could not write all characters to file!\nCheck if there is enough free space!"
inline constexpr int32_t ERR_VALUEEXPECTED = 1024;      // "Value expected!"
inline constexpr int32_t ERR_WRONGOP = 1030;            // "Wrong operator for this type!"
inline constexpr int32_t ERR_RETWOGOSUB = 1040;         // "Return without Gosub!"
inline constexpr int32_t ERR_INTERNAL = 1066;
inline constexpr int32_t ERR_ZERODIVISION = 1089;       // "Division by zero!"
inline constexpr int32_t ERR_NUMSTRCMP = 1130;          // "Attempt to compare a number with a string!"
inline constexpr int32_t ERR_CONCAT = 1131;             // "Wrong data types for concatenation!"
inline constexpr int32_t ERR_TABLEDECLA = 1132;         // "Table %s not found!"
inline constexpr int32_t ERR_FUNCDECLA = 1133;          // "Function %s not found!"
inline constexpr int32_t ERR_INTERNAL1 = 1134;          // "Internal limit reached! Error code %s."
inline constexpr int32_t ERR_STACK = 1135;              // "Stack overflow!"
inline constexpr int32_t ERR_FIELDINIT = 1159;          // "Table field %s was not initialized!"
inline constexpr int32_t ERR_FUNCEXPECTED = 1185;       // "Function expected in argument %d!"

// Argument checks of the command interface.
inline constexpr int32_t ERR_NUMEXPECTED = 1138;        // "Number expected in argument %d!"
inline constexpr int32_t ERR_STREXPECTED = 1139;        // "String expected in argument %d!"
inline constexpr int32_t ERR_TABEXPECTED = 1140;        // "Table expected in argument %d!"
inline constexpr int32_t ERR_NUMTABLEARG = 1189;        // "Number expected in table argument \"%s\"!"
inline constexpr int32_t ERR_NUMCALLBACK = 1190;        // "Callback function was expected to return a number!"
inline constexpr int32_t ERR_STRTABLEARG = 1247;        // "String expected in table argument \"%s\"!"
inline constexpr int32_t ERR_STRCALLBACK = 1259;        // "Callback function was expected to return a string!"
inline constexpr int32_t ERR_UDEXPECTED = 1492;         // "Userdata expected in argument %d!"

// Chunk loader.
inline constexpr int32_t ERR_UNEXPECTEDEOF = 1198;      // "Unexpected end of file!"
inline constexpr int32_t ERR_VMMISMATCH = 1199;         // "Virtual machine data type mismatch!"
inline constexpr int32_t ERR_BADINTEGER = 1200;         // "Bad integer in bytecode!"
inline constexpr int32_t ERR_BADUPVALUES = 1201;        // "Bad upvalues in bytecode!"
inline constexpr int32_t ERR_BADCONSTANT = 1202;        // "Bad constant type in bytecode!"
inline constexpr int32_t ERR_BADBYTECODE = 1203;        // "Bad bytecode!"
inline constexpr int32_t ERR_BADSIGNATURE = 1204;       // "Bad bytecode signature!"
inline constexpr int32_t ERR_UNKNUMFMT = 1205;          // "Unknown number format in bytecode!"

// Tables.
inline constexpr int32_t ERR_INVNEXTKEY = 1206;         // "Invalid key for next table item!"
inline constexpr int32_t ERR_TABLEOVERFLOW = 1207;      // "Table overflow!"
inline constexpr int32_t ERR_TABLEINDEX = 1208;         // "Table index is NaN!"

inline constexpr int32_t ERR_NOQVFUNC = 1324;           // "Specified function is not a user function!"

// Coroutines.
inline constexpr int32_t ERR_BADYIELD = 1632;           // "Attempt to yield across metamethod/C-call boundary!"
inline constexpr int32_t ERR_CYIELD = 1633;             // "Cannot yield a C function!"
inline constexpr int32_t ERR_THREADEXPECTED = 1634;     // "Coroutine expected in argument %d!"
inline constexpr int32_t ERR_YIELD = 1635;              // "This error is for internal use only."
inline constexpr int32_t ERR_DEADRESUME = 1636;         // "Cannot resume dead coroutine!"
inline constexpr int32_t ERR_NONSUSPENDEDRESUME = 1637; // "Cannot resume non-suspended coroutine!"
