// The service library's entry points arrive with the services host; until then
// the library carries the call core only.
