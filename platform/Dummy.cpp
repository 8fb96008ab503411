// Takes no input, keeps no state and answers 1 on each call.
int pd_dummy_p(){return 1;}
