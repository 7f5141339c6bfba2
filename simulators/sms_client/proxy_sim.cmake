# A scripted proxy for the SMS client's proxy-handshake tests (SOCKS4a,
# SOCKS5 with user/password, refusals and malformed replies).
