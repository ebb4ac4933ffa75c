// Read by moc only (never by the compiler). moc cannot parse the standard <concepts> header and does
// not need it to find our Qt classes, so it is marked as already included.
#define _GLIBCXX_CONCEPTS 1
