// The model library's shared object. The layers below are linked whole so that every
// self-registering class is present; only the PD... functions leave it (exports.map).
