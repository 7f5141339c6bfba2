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
