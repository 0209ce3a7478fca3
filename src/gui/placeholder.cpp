// The widget layer; windows are added beside this file.
