// The shapes of the memory-card exports, so that a family's exports are one
// line each over its catalogue rows.
#pragma once

// An export name that is the same entry point as another export: one
// function, two symbols (the host may compare their addresses).
#define CORVIL_SAME_AS(target) __attribute__((alias(#target)))

// An export (handle, offset, count, buffer) that hands its arguments to a
// transfer routine of memory_card.h with a catalogue row.
#define CORVIL_TRANSFER_EXPORT(name, buffer_type, routine, area)                     \
  CORVIL_API int16_t CORVIL_CALL name(int32_t handle, int16_t offset, int16_t count, \
                                      buffer_type buffer) {                          \
    return routine(handle, area, offset, count, buffer);                             \
  }

// An erase (handle, offset, count).
#define CORVIL_ERASE_EXPORT(name, area)                                                \
  CORVIL_API int16_t CORVIL_CALL name(int32_t handle, int16_t offset, int16_t count) { \
    return erase_export(handle, area, offset, count);                                  \
  }

// Transfers of a zoned card (handle, zone, offset, count[, buffer]) over a
// ZonedMemory row.
#define CORVIL_ZONED_TRANSFER_EXPORT(name, buffer_type, routine, memory)                           \
  CORVIL_API int16_t CORVIL_CALL name(int32_t handle, int16_t zone, int16_t offset, int16_t count, \
                                      buffer_type buffer) {                                        \
    return routine(handle, memory, zone, offset, count, buffer);                                   \
  }
#define CORVIL_ZONED_ERASE_EXPORT(name, memory)                                     \
  CORVIL_API int16_t CORVIL_CALL name(int32_t handle, int16_t zone, int16_t offset, \
                                      int16_t count) {                              \
    return zoned_erase_export(handle, memory, zone, offset, count);                 \
  }

// Present, write and read a code and count its counter, over one
// SecurityCode row (handle, count, code) / (handle, attempts).
#define CORVIL_CODE_EXPORTS(present, write, read, counter, code)                             \
  CORVIL_API int16_t CORVIL_CALL present(int32_t handle, int16_t count,                      \
                                         const unsigned char* bytes) {                       \
    return present_code(handle, code, count, bytes);                                         \
  }                                                                                          \
  CORVIL_API int16_t CORVIL_CALL write(int32_t handle, int16_t count,                        \
                                       const unsigned char* bytes) {                         \
    return write_code(handle, code, count, bytes);                                           \
  }                                                                                          \
  CORVIL_API int16_t CORVIL_CALL read(int32_t handle, int16_t count, unsigned char* bytes) { \
    return read_code(handle, code, count, bytes);                                            \
  }                                                                                          \
  CORVIL_API int16_t CORVIL_CALL counter(int32_t handle, int16_t* attempts) {                \
    return read_error_counter(handle, code, attempts);                                       \
  }

// The same over a CodeSet row, the code chosen by the argument after the
// handle (handle, index, count, code) / (handle, index, attempts).
#define CORVIL_INDEXED_CODE_EXPORTS(present, write, read, counter, set)                      \
  CORVIL_API int16_t CORVIL_CALL present(int32_t handle, int16_t index, int16_t count,       \
                                         const unsigned char* bytes) {                       \
    return present_code(handle, set, index, count, bytes);                                   \
  }                                                                                          \
  CORVIL_API int16_t CORVIL_CALL write(int32_t handle, int16_t index, int16_t count,         \
                                       const unsigned char* bytes) {                         \
    return write_code(handle, set, index, count, bytes);                                     \
  }                                                                                          \
  CORVIL_API int16_t CORVIL_CALL read(int32_t handle, int16_t index, int16_t count,          \
                                      unsigned char* bytes) {                                \
    return read_code(handle, set, index, count, bytes);                                      \
  }                                                                                          \
  CORVIL_API int16_t CORVIL_CALL counter(int32_t handle, int16_t index, int16_t* attempts) { \
    return read_error_counter(handle, set, index, attempts);                                 \
  }

// clrpr_ clears bit 7 of a flag byte, clrrd_ bit 6: (handle) over a
// FlagByte row, (handle, zone) over a ZonedFlagByte row.
#define CORVIL_FLAG_EXPORTS(clrpr, clrrd, flag)          \
  CORVIL_API int16_t CORVIL_CALL clrpr(int32_t handle) { \
    return clear_flag_bit(handle, flag, 7);              \
  }                                                      \
  CORVIL_API int16_t CORVIL_CALL clrrd(int32_t handle) { \
    return clear_flag_bit(handle, flag, 6);              \
  }
#define CORVIL_ZONED_FLAG_EXPORTS(clrpr, clrrd, flag)                  \
  CORVIL_API int16_t CORVIL_CALL clrpr(int32_t handle, int16_t zone) { \
    return clear_flag_bit(handle, flag, zone, 7);                      \
  }                                                                    \
  CORVIL_API int16_t CORVIL_CALL clrrd(int32_t handle, int16_t zone) { \
    return clear_flag_bit(handle, flag, zone, 6);                      \
  }

// The fuse command (handle, flag) and a command without data (handle) over
// CardCommand rows, and a card check (handle) over an IdentityCheck row.
#define CORVIL_FUSE_EXPORT(name, command)                             \
  CORVIL_API int16_t CORVIL_CALL name(int32_t handle, int16_t flag) { \
    return send_fuse(handle, command, flag);                          \
  }
#define CORVIL_COMMAND_EXPORT(name, command)            \
  CORVIL_API int16_t CORVIL_CALL name(int32_t handle) { \
    return send_command(handle, command);               \
  }
#define CORVIL_CHECK_EXPORT(name, check)                \
  CORVIL_API int16_t CORVIL_CALL name(int32_t handle) { \
    return check_identity(handle, check);               \
  }
