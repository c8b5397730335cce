# Build settings of the terminal: texts and keys that differ between vendors and deployments.
set(BOXREADER_CONTACT_LINE1 "电话:0571-88886666" CACHE STRING "First contact line of the about screen (19 characters)")
set(BOXREADER_CONTACT_LINE2 "手机:13905710000" CACHE STRING "Second contact line of the about screen (19 characters)")
