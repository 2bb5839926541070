! production cross sections of the capture deck
! Z N sigma(mb)
14 14 0.25
14 13 0.1
