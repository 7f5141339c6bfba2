// The AT45D041 and SSF1101 exports over their rows (flash_cards.h). The
// AT45D041's swr_ and srd_ take the extended reader's way when the reader
// said it is the extended model, the basic reader's otherwise.
#include "flash_cards.h"

#include "corvil.h"
#include "link_state.h"
#include "reader_open.h"

using namespace corvil;

namespace corvil::flash {

Status check_at45(int32_t handle) {
  return check_status_byte(handle, kAt45Check);
}

}  // namespace corvil::flash

namespace {

Status erase_ssf(int32_t handle) {
  if (!reader_open()) return kNoReader;
  const CommandFrame frame(flash::kEraseAll, {flash::kSsf.channel, 0x00, 0x00, 0x00, 0x00});
  ServiceReply reply;
  const ScopedSerialTimeouts slow(handle, flash::kSsfEraseTimeouts);
  return transact(handle, frame, reply);
}

}  // namespace

extern "C" {

CORVIL_API int16_t CORVIL_CALL Write_45(int32_t handle, int16_t page, int16_t byte, int32_t count,
                                        const unsigned char* data) {
  return paged_write(handle, flash::kAt45ExtendedWrite, page, byte, count, data);
}

CORVIL_API int16_t CORVIL_CALL Read_45(int32_t handle, int16_t page, int16_t byte, int32_t count,
                                       unsigned char* out) {
  return paged_read(handle, flash::kAt45ExtendedRead, page, byte, count, out);
}

CORVIL_API int16_t CORVIL_CALL swr_45d041(int32_t handle, int16_t page, int16_t byte, int32_t count,
                                          const unsigned char* data) {
  const PagedTransfer& way = link().ext_reader ? flash::kAt45ExtendedWrite : flash::kAt45BasicWrite;
  return paged_write(handle, way, page, byte, count, data);
}

CORVIL_API int16_t CORVIL_CALL srd_45d041(int32_t handle, int16_t page, int16_t byte, int32_t count,
                                          unsigned char* out) {
  const PagedTransfer& way = link().ext_reader ? flash::kAt45ExtendedRead : flash::kAt45BasicRead;
  return paged_read(handle, way, page, byte, count, out);
}

CORVIL_API int16_t CORVIL_CALL rdstrg_45d041(int32_t handle, unsigned char* status) {
  uint8_t value = 0;
  const Status s = read_status_byte(handle, flash::kAt45Status, value);
  if (s == kOk) *status = value;
  return s;
}

CORVIL_API int16_t CORVIL_CALL chk_45d041(int32_t handle) {
  return flash::check_at45(handle);
}

CORVIL_API int16_t CORVIL_CALL swr_ssf1101(int32_t handle, int16_t page, int16_t byte,
                                           int32_t count, const unsigned char* data) {
  return paged_write(handle, flash::kSsfWrite, page, byte, count, data);
}

CORVIL_API int16_t CORVIL_CALL srd_ssf1101(int32_t handle, int16_t page, int16_t byte,
                                           int32_t count, unsigned char* out) {
  return paged_read(handle, flash::kSsfRead, page, byte, count, out);
}

CORVIL_API int16_t CORVIL_CALL eral_ssf1101(int32_t handle) {
  return erase_ssf(handle);
}

CORVIL_API int16_t CORVIL_CALL chk_ssf1101(int32_t handle) {
  return check_status_byte(handle, flash::kSsfCheck);
}

}  // extern "C"
