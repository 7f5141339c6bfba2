# Three-wire EEPROM, AT45D041 flash and SSF1101 cards: the paged transfer
# engine, the rows; their tests.
