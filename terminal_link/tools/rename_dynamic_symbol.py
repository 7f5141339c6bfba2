#!/usr/bin/env python3
"""Renames a symbol of an ELF64 little-endian shared library in place.

Used for an export whose name the linkers refuse to produce (a name with '@'
is read as a symbol version): the library is linked with a placeholder of the
same length and --hash-style=sysv, then this script overwrites the name in
the string tables and rebuilds the SysV hash table, whose buckets depend on
the names. A library with a GNU hash table is refused: it would need its
Bloom filter rebuilt too.

usage: rename_dynamic_symbol.py LIBRARY OLD_NAME NEW_NAME
"""
import os
import struct
import sys

SHT_SYMTAB = 2
SHT_HASH = 5
SHT_DYNSYM = 11
SHT_GNU_HASH = 0x6FFFFFF6
SYMBOL_SIZE = 24


def elf_hash(name):
    h = 0
    for byte in name:
        h = ((h << 4) + byte) & 0xFFFFFFFF
        high = h & 0xF0000000
        if high:
            h ^= high >> 24
        h &= ~high & 0xFFFFFFFF
    return h


def sections(data):
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    result = []
    for i in range(shnum):
        (_, sh_type, _, _, offset, size, link, _, _, _) = struct.unpack_from(
            "<IIQQQQIIQQ", data, shoff + i * shentsize)
        result.append({"type": sh_type, "offset": offset, "size": size, "link": link})
    return result


def c_string(data, offset):
    end = data.index(b"\0", offset)
    return bytes(data[offset:end])


def symbol_names(data, symtab, strtab):
    """(string-table offset, name) of every symbol of a symbol table."""
    names = []
    for index in range(symtab["size"] // SYMBOL_SIZE):
        name_offset, = struct.unpack_from("<I", data, symtab["offset"] + index * SYMBOL_SIZE)
        names.append((name_offset, c_string(data, strtab["offset"] + name_offset)))
    return names


def rename_in_table(data, all_sections, symtab, old, new):
    strtab = all_sections[symtab["link"]]
    names = symbol_names(data, symtab, strtab)
    targets = [offset for offset, name in names if name == old]
    if len(targets) != 1:
        return False
    start = targets[0]
    # Linkers share string tails; a name pointing inside ours would change too.
    for offset, name in names:
        if start < offset < start + len(old):
            sys.exit("rename_dynamic_symbol: %r shares its string with %r" % (old, name))
    position = strtab["offset"] + start
    data[position:position + len(new)] = new
    return True


def rebuild_sysv_hash(data, hash_section, dynsym, dynstr):
    nbucket, nchain = struct.unpack_from("<II", data, hash_section["offset"])
    names = symbol_names(data, dynsym, dynstr)
    if nchain != len(names):
        sys.exit("rename_dynamic_symbol: hash table does not match the dynamic symbols")
    buckets = [0] * nbucket
    chains = [0] * nchain
    for index in range(1, nchain):
        slot = elf_hash(names[index][1]) % nbucket
        chains[index] = buckets[slot]
        buckets[slot] = index
    struct.pack_into("<%dI" % (nbucket + nchain), data, hash_section["offset"] + 8,
                     *(buckets + chains))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
    if len(old) != len(new):
        sys.exit("rename_dynamic_symbol: the names must have the same length")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit("rename_dynamic_symbol: %s is not an ELF64 little-endian file" % path)
    all_sections = sections(data)
    if any(s["type"] == SHT_GNU_HASH for s in all_sections):
        sys.exit("rename_dynamic_symbol: link with -Wl,--hash-style=sysv")
    dynsym = next(s for s in all_sections if s["type"] == SHT_DYNSYM)
    dynstr = all_sections[dynsym["link"]]
    if not rename_in_table(data, all_sections, dynsym, old, new):
        already = any(name == new for _, name in symbol_names(data, dynsym, dynstr))
        if already:
            return
        sys.exit("rename_dynamic_symbol: %r is not exported once by %s" % (old, path))
    for hash_section in (s for s in all_sections if s["type"] == SHT_HASH):
        rebuild_sysv_hash(data, hash_section, dynsym, dynstr)
    for symtab in (s for s in all_sections if s["type"] == SHT_SYMTAB):
        rename_in_table(data, all_sections, symtab, old, new)
    temporary = path + ".renaming"
    with open(temporary, "wb") as f:
        f.write(data)
    os.chmod(temporary, os.stat(path).st_mode)
    os.replace(temporary, path)


if __name__ == "__main__":
    main()
