// The service library's entry points.
