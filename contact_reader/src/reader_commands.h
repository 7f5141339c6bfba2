// Command codes of the reader itself (channel byte 0x80).
#pragma once

#include <cstdint>

namespace corvil {

enum ReaderCommand : uint8_t {
  kReadVersion = 0xB0,
  kWriteConfig = 0xB1,  // also the parallel mode switch
  kPowerOn = 0xB2,      // card contacts, and the SAMs
  kPowerOff = 0xB3,
  kBeep = 0xB4,
  kCompareSecurityCode = 0xB5,
  kWriteEeprom = 0xB6,
  kReadEeprom = 0xB7,
  kAutoPull = 0xB8,
  kReadStatus = 0xB9,
};

}  // namespace corvil
