/* Compiled for 32-bit x86 only, never run: the build fails unless every
 * function of quillon.h, and the keymap function type, uses the callee-pops
 * (stdcall) convention there, as the original library's exports do. */
#include "quillon.h"

#if !defined(__i386__)
#error "this probe is compiled for 32-bit x86 (-m32)"
#endif

/* True when `fn` is declared stdcall: adding the attribute to its type then
 * changes nothing. */
#define IS_STDCALL(fn) \
  __builtin_types_compatible_p(__typeof__(&fn), __typeof__(fn) __attribute__((stdcall))*)
#define STDCALL(fn) _Static_assert(IS_STDCALL(fn), #fn " is not stdcall");

/* The check itself must tell the two conventions apart. */
int32_t probe_plain_c(int32_t value);
_Static_assert(!IS_STDCALL(probe_plain_c), "the probe cannot see the calling convention");

_Static_assert(__builtin_types_compatible_p(HM_keymap_function, __typeof__(*(HM_keymap_function)0)
                                                                    __attribute__((stdcall)) *),
               "HM_keymap_function is not stdcall");

STDCALL(HM_OpenCommPort)
STDCALL(HM_CloseCommPort)
STDCALL(HM_time_delay)
STDCALL(HM_delay)
STDCALL(HM_set_time_out)
STDCALL(HM_get_time_out)
STDCALL(HM_set_ESC_delay)
STDCALL(HM_get_ESC_delay)
STDCALL(HM_set_NAK_delay)
STDCALL(HM_get_NAK_delay)
STDCALL(HM_set_Tester_delay)
STDCALL(HM_version)
STDCALL(HM_get_return_string_length)
STDCALL(HM_set_text_buffer_size)
STDCALL(HM_set_message_pump)
STDCALL(HC_getch)
STDCALL(HC_putch)
STDCALL(HM_poll)
STDCALL(HM_warm_start)
STDCALL(HM_cold_start)
STDCALL(HM_kermit)
STDCALL(HM_exec)
STDCALL(HM_run)
STDCALL(HM_delete)
STDCALL(HM_dir)
STDCALL(HM_send_data)
STDCALL(HM_upload_mode)
STDCALL(HM_sendback)
STDCALL(HM_autoboot)
STDCALL(HM_set_address)
STDCALL(HM_exec_file)
STDCALL(HM_terminal_id)
STDCALL(HM_file_exist)
STDCALL(HM_ram_size)
STDCALL(HM_ups)
STDCALL(HM_exe_size)
STDCALL(HM_keypad)
STDCALL(HM_buzzer)
STDCALL(HM_system_font)
STDCALL(HM_term_tab)
STDCALL(HM_comm_tab)
STDCALL(HM_dev_tab)
STDCALL(HM_bar_tab)
STDCALL(HM_date_time)
STDCALL(HM_password)
STDCALL(HM_320_record)
STDCALL(HM_320_min_len)
STDCALL(HM_320_field_port)
STDCALL(HM_power_saving_off)
STDCALL(HM_power_saving_on)
STDCALL(HM_set_power_saving_status)
STDCALL(HM_get_power_saving_status)
STDCALL(HM_get_power_saving_return)
STDCALL(HM_set_upload_file_save_mode)
STDCALL(HM_get_upload_file_save_mode)
STDCALL(HM_upload)
STDCALL(HM_upload1)
STDCALL(HM_upload2)
STDCALL(HM_download)
STDCALL(HM_download1)
STDCALL(HM_download2)
STDCALL(HC_modem_cmd)
STDCALL(HC_modem_cmd_mode)
STDCALL(HM_Tester_Download_Initial)
STDCALL(HM_Tester_Downloading)
STDCALL(HM_Tester_Download_Finish)
STDCALL(quillon_strerror)
