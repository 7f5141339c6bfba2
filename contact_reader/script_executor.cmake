# The script executor (exp_dis): its parser, command table and tests.
