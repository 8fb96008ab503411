// Supplies a single function that takes nothing and returns the constant 1.
int pd_dummy_g(){return 1;}
