# Secure memory cards with authentication (1608): rows, the zone-spanning
# engine, the host cipher; their tests.
