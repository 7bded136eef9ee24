// Stands in for the Win32 walk over the address space, the loaded modules' PE headers and their COFF
// symbol and line tables: the process's mappings come from /proc/self/maps, symbols from the ELF
// symbol table of each module's file and lines from its DWARF line table.
//
// Everything here may run inside a signal handler: it allocates nothing and calls only
// async-signal-safe system calls (open, read, pread, close, write, stat).
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatMapping {
    uint64_t start, end, offset;
    bool readable;
    char path[256]; // empty for anonymous memory; "[stack]" and the like for the kernel's own
};

// Calls visit for every mapping in address order until it returns false. False when the map could not
// be read.
bool plat_ForEachMapping(bool (*visit)(const PlatMapping &mapping, void *context), void *context);

// The mapping holding address; false when none does.
bool plat_FindMapping(uint64_t address, PlatMapping *mapping);

// The module (a mapped ELF file) holding address: its file path and the load address its symbol values
// are relative to (0 for a fixed-address executable), and the address its first mapping starts at.
struct PlatModule {
    char path[256];
    uint64_t base; // start of the module's first mapping
    uint64_t bias; // added to symbol values to give run-time addresses
};
bool plat_FindModule(uint64_t address, PlatModule *module);

// True when len bytes at address can be read without a fault.
bool plat_IsReadable(const void *address, size_t len);

// The qualified function name of a C++ symbol name ("_ZN7testing4Test3RunEv" gives "testing::Test::Run"),
// template arguments shown as "<...>" and parameters left out. False when the name is not one this
// reading understands; the caller keeps the symbol name then.
bool plat_FunctionNameOf(const char *symbol, char *out, size_t size);

// Reads the symbols of one module file. Keeps the last file open and opens another only when the path
// changes.
class ImageSymbols {
  public:
    // False when the file cannot be read or has no symbol table.
    bool Load(const char *path);
    // The function holding the module-relative address value: the defined function symbol with the
    // largest value not above it, cut at the first "@" or blank. False when there is none.
    bool FunctionName(uint64_t value, char *name, size_t size);
    // The source line of the line-table row with the largest address not above value (lines of 0
    // skipped); 0 when the module has no line table or no row fits.
    int Line(uint64_t value);
    void Close();

  private:
    int fd = -1;
    char path[256] = {};
    bool hasSymbols = false;
    uint64_t symOffset = 0, symSize = 0, symEntSize = 0;
    uint64_t strOffset = 0, strSize = 0;
    uint64_t lineOffset = 0, lineSize = 0;
};
