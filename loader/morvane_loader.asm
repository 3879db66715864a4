; loader/morvane_loader.asm: the Spectrum's half of the signal, a loader that
; reads morvane's 8b/10b tape blocks through the EAR bit of port $FE.
;
; Assembled by pasmo (loader/loader.cmake) into morvane_loader.bin, the code
; to put at ORIGIN, and morvane_loader.tap, one CODE block "morvane" at
; ORIGIN for the ROM's LOAD "" CODE.
;
; The signal. A block is a pilot of pulses two cells long, one sync pulse one
; cell long, one cell at the level opposite to the sync, then the line bits of
; the block's frame as non-return-to-zero cells: every 1-bit at the sync's
; level, every 0-bit at the other. A cell is 11 samples at 44100 Hz, 873
; T-states of the 3.5 MHz clock, in CSW, WAV and TZX block 0x18; 875 T-states
; in TZX block 0x19. There a data block (flag bit 7 set) has a pilot of
; one-cell pulses, as long as its sync. The frame is the flag, the payload and two check bytes,
; each one 10-bit 8b/10b code word sent bit 9 first: the byte's five high bits
; choose the six-bit sub-block abcdei, its three low bits the four-bit one
; fghj, and the running disparity starts at RD- in every block. sum_a is the
; ones' complement sum of 1, the flag and the payload; sum_b that of 1 and
; every value sum_a took. The code never holds a level for more than five
; cells.
;
; How a block is read. Every length is measured in passes of the sampling
; loop LD_SAMPLE, 59 T-states each, counted in B:
; 1. LD_START, LD_LEADER: 256 pulses in a row of 22 to 37 loops (1298 to
;    2183 T: 1.5 to 2.5 cells of 873 T) are a pilot; their total is the
;    length of 512 cells at the tape's own speed. So are 256 pulses of one
;    cell, each counted twice: LD_START looks for either kind in turn.
; 2. LD_CLASSES: from it, the class table: a run of n loops is k cells when n
;    lies within half a cell of k cells. Less than half a cell is a glitch;
;    more than five and a half cells no run of the code.
; 3. LD_SYNC: two-cell pulses go on until one of one cell, the sync. The edge
;    that ends it starts the data.
; 4. LD_DATA: each run between two edges, looked up as k cells, moves the
;    position in the code word on by k, and the word's bits from there on
;    flip (table MASKS), since every edge flips the line bit. A run that
;    reaches past the word's tenth bit ends the word: its sub-blocks are
;    looked up in the decoding tables, built from the standard ones, under
;    the running disparity, and the byte goes to the handler of its place in
;    the frame. The frame's last run may have no edge of its own (its 0-bits
;    may be carried by a pause or by the next block's pilot): in the last
;    word any run that reaches past the frame ends it, however long it lasts.
; After a pilot of one-cell pulses, LD_PREAMBLE takes the place of step 3:
; nothing marks the pilot's end, since the sync, the cell after it and the
; flag's first bits go on alternating, but the flag asked for tells where
; its word first holds a level for two cells (LD_PLACE), and the first run
; that long starts there. Only flag $AD, whose word alternates to its end,
; cannot be placed: for it such a block fails at once.
;
; Timing. The loop samples the EAR bit every 59 T, 14.8 times a cell. Every
; path from the IN that sees an edge to the next IN of LD_SAMPLE takes a whole
; number of loops, and leaves B one less than that number (the *_T and *_B0
; constants beside each path), so that at the next edge B holds the time
; between the two edges in loops. The longest path in the data, the end of
; the frame's last payload byte, takes LONGEST_T = 590 T: the loader is back
; at the EAR bit 283 T before the shortest run of a tape played at its own
; speed, one cell of 873 T, can end.
;
; Memory: the code from ORIGIN, 63488 ($F800), to LOADER_END; three pages of
; tables it builds on every call, 64512 to 65279 ($FC00-$FEFF); 16 bytes of
; the caller's stack. The UDGs, from 65368, are left alone.

                IF DEFINED ORIGIN       ; where the code goes: a multiple of 256,
                ELSE                    ; $8000 or above (no contended memory)
ORIGIN          EQU $F800
                ENDIF

W6_PAGE         EQU (HIGH ORIGIN) + 4    ; the six-bit decoding table
W4_PAGE         EQU W6_PAGE + 1         ; the four-bit decoding table
CLASS_PAGE      EQU W4_PAGE + 1         ; loops -> cells


BORDCR          EQU 23624               ; the ROM's border colour, times 8

LOOP_T          EQU 59                  ; one pass of LD_SAMPLE

; A pilot pulse lasts two cells, 1746 T (22 samples) or 1750 T: 29.6 loops.
; Half a cell either way still counts: the pilot of a tape played 20% slow
; (37 loops) to 34% fast (22 loops) is found; one cell (14.8 loops) or three
; (44.4 loops) are not a pilot. In block 0x19 a data block's pilot pulses
; last one cell, 875 T: 6 to 21 loops, 0.4 to 1.4 cells, up to the other
; kind's shortest, so that a two-cell pilot played fast is not taken for one.
; Each kind of pilot is PILOT_SPAN loops from its shortest pulse on.
PILOT_SHORTEST  EQU 22                  ; 1.5 cells: 1310 T / 59 = 22.2
PILOT_LONGEST   EQU 37                  ; 2.5 cells: 2183 T / 59 = 37.0
PILOT_SPAN      EQU PILOT_LONGEST + 1 - PILOT_SHORTEST
ONE_CELL_SHORTEST EQU PILOT_SHORTEST - PILOT_SPAN
PILOT_PULSES    EQU 256                 ; counted in E, from 0 round to 0

; The classes of runs that are not 1 to 5 cells. Added to a position in the
; word (at most 9, or $FF for the cell after the sync), either gives 10 + 5
; or more, which LD_WORD_END tells from a word's end.
CLASS_GLITCH    EQU $80                 ; shorter than half a cell
CLASS_LONG      EQU $40                 ; longer than five and a half cells

; Border colours, swapped at every edge by the CPL of C in LD_EDGE: magenta
; and green while the loader looks for the pilot; in the data blue for
; 0-bits and yellow for 1-bits, so that bit 2 of C is the line bit there.
PILOT_COLOURS   EQU 3                   ; magenta (3); CPL gives green (4)
DATA_COLOURS    EQU 1                   ; blue (1); CPL gives yellow (6)

                ORG ORIGIN

; ---------------------------------------------------------------------------
; Entry points.
; MORVANE_LOAD (63488), from machine code, as the ROM's LD-BYTES ($0556):
; in:  IX = where the bytes go, DE = how many (0 to 65535), A = the flag the
;      block must carry, carry set to load (clear to verify against memory)
; out: carry set when a block was found whose flag agreed, whose every code
;      word was in the code and whose check bytes agreed (and, to verify,
;      whose every byte matched memory); carry clear on a wrong flag, a word
;      that is not a code word, a run the code cannot make, a bad check byte
;      or byte, or SPACE (BREAK) pressed; then Z set for SPACE, NZ for a
;      failed load. IX = the address after the last byte stored or compared. The border is the colour in BORDCR again and
;      interrupts are enabled, as the ROM leaves them.
; destroys A, BC, DE, HL, AF'; keeps IY, BC', DE', HL' (BASIC needs IY, HL')
;
; MORVANE_USR (63491), from BASIC: USR 63491 loads the block whose address,
; length and flag are POKEd into ARGUMENTS (63494: address, 63496: length,
; 63498: flag), and returns 1 when it loaded, 0 when it did not, 2 when
; SPACE (BREAK) stopped it.
; ---------------------------------------------------------------------------
MORVANE_LOAD    jp LD_BYTES
MORVANE_USR     jp LD_USR
ARGUMENTS
ARG_ADDRESS     DEFW 0
ARG_LENGTH      DEFW 0
ARG_FLAG        DEFB 0

; What one call keeps outside the registers.
FLAG_ASKED      DEFB 0                  ; A on entry
LENGTH          DEFW 0                  ; DE on entry
AFTER_FLAG      DEFW 0                  ; the handler of the character after the flag
PILOT_FROM      DEFB 0                  ; the shortest pilot pulse looked for
PRE_R           DEFB 0                  ; after one-cell pulses: where the first long run starts
; In a preamble, r + 1, where a run of one cell that starts at r ends; any
; value with bit 7 set elsewhere (HIGH ORIGIN, as LD_FLAG stores it).
PRE_STOP        DEFB 0

LD_USR          ld ix,(ARG_ADDRESS)
                ld de,(ARG_LENGTH)
                ld a,(ARG_FLAG)
                scf                     ; load
                call LD_BYTES
                ld bc,1                 ; loaded
                ret c
                ld c,b                  ; 0: a load that failed
                ret nz
                ld c,2                  ; SPACE (BREAK)
                ret

; ---------------------------------------------------------------------------
; LD_BYTES: see MORVANE_LOAD.
; ---------------------------------------------------------------------------
LD_BYTES        di                      ; nothing may take time from the loop
                push iy
                exx
                push bc
                push de
                push hl
                exx
                ld (FLAG_ASKED),a
                ld (LENGTH),de
                ld hl,LD_STORE          ; the payload is stored...
                jr c,LD_BYTES_1
                ld hl,LD_VERIFY         ; ...or compared
LD_BYTES_1      ld a,d
                or e
                jr nz,LD_BYTES_2
                ld hl,LD_CHECK_A        ; no payload: sum_a follows the flag
LD_BYTES_2      ld (AFTER_FLAG),hl
                call LD_DECODING
                call LD_PLACE
                ld a,ONE_CELL_SHORTEST  ; LD_START tries two-cell pulses first
                ld (PILOT_FROM),a
                ld a,$7F
                in a,($FE)
                rra                     ; the EAR bit to bit 5, as LD_EDGE keeps it
                and $20
                or PILOT_COLOURS
                ld c,a

; The path from the IN that sees an edge to the next IN: the end of LD_EDGE
; from that IN, the caller's work, then from the CALL to the IN. Each *_T
; below is one such path, and *_B0 the value it leaves in B.
EDGE_EXIT_T     EQU 89                  ; IN 11, RRA 4, RET NC 5, XOR 4, AND 7,
                                        ; JR Z 7, LD 4, CPL 4, LD 4, AND 7,
                                        ; OR 7, OUT 11, SCF 4, RET 10
EDGE_ENTRY_T    EQU 37                  ; CALL 17, AND 4, INC 4, RET Z 5, LD 7

; ---------------------------------------------------------------------------
; LD_START: looks for a pilot from the next edge on, of two-cell and of
; one-cell pulses in turn (its shortest pulse PILOT_FROM, in D).
; LD_LEADER: counts its pulses and adds up their lengths.
; in:  C = the level read last (bit 5) and the border colour (bits 0-2)
; out: (to LD_CLASSES) HL = the loops of PILOT_PULSES pulses of D to D +
;      PILOT_SPAN - 1 loops
; destroys A, B, D, E. Any other pulse starts again; LD_START then lets one
; pulse go by, so that each pulse counted is measured from the end of a path
; of known length (LEADER_FIRST_T, LEADER_T).
; ---------------------------------------------------------------------------
LD_START        ld hl,PRE_STOP          ; no preamble
                ld (hl),h
                ld a,(PILOT_FROM)       ; the other kind of pilot this time
                xor PILOT_SHORTEST XOR ONE_CELL_SHORTEST
                ld (PILOT_FROM),a
                ld d,a
                ld b,0                  ; up to 256 loops for an edge
                call LD_EDGE
                jr nc,LD_NO_PULSE
                ld hl,0
                ld e,0                  ; PILOT_PULSES to count
                ld b,LEADER_FIRST_B0
                nop                     ; pad: 20 T
                nop
                nop
                nop
                nop
LD_LEADER       call LD_EDGE
                jr nc,LD_NO_PULSE
                ld a,b
                sub d
                cp PILOT_SPAN
                jr nc,LD_START          ; too short or too long for the pilot
                ld a,b
                add a,l                 ; HL += A
                ld l,a
                adc a,h
                sub l
                ld h,a
                inc de                  ; pad: 34 T
                dec de
                ld a,0
                ld a,0
                nop
                nop
                dec e
                ld b,LEADER_B0          ; (flags kept)
                jr nz,LD_LEADER
                jr LD_CLASSES

; LD_NO_PULSE: LD_EDGE gave up while no block was under way: SPACE (NZ)
; ends the load, silence (Z) is waited out.
LD_NO_PULSE     jp nz,LD_BREAK
                jr LD_START

; LD_START's edge to LD_LEADER's IN: JR NC 7, LD 10, LD 7, LD 7, NOP 20
LEADER_FIRST_T  EQU EDGE_EXIT_T + 7 + 10 + 7 + 7 + 20 + EDGE_ENTRY_T
LEADER_FIRST_B0 EQU LEADER_FIRST_T / LOOP_T - 1
; a pilot pulse: JR NC 7, LD 4, SUB 4, CP 7, JR NC 7, LD 4, ADD 4, LD 4,
; ADC 4, SUB 4, LD 4, INC/DEC 12, LD 14, NOP 8, DEC 4, LD 7, JR NZ 12
LEADER_T        EQU EDGE_EXIT_T + 7 + 4 + 4 + 7 + 7 + 4 + 4 + 4 + 4 + 4 + 4 + 12 + 14 + 8 + 4 + 7 + 12 + EDGE_ENTRY_T
LEADER_B0       EQU LEADER_T / LOOP_T - 1

; ---------------------------------------------------------------------------
; LD_CLASSES: the class table, from the length of PILOT_PULSES pilot pulses.
; in:  HL = the loops of 512 cells, or of 256 one-cell pulses, C = the level
;      and colour
; out: CLASS_PAGE entry n = the class of a run of n loops: k = 1 to 5 when
;      (2k - 1) h <= n < (2k + 1) h, with h = HL / 1024 loops (half a cell);
;      CLASS_GLITCH below h, CLASS_LONG from 11 h on
; destroys A, B, DE, HL. Some 17000 T, ten pilot pulses, that LD_SYNC lets
; go by. The thresholds are 8.8 fixed-point numbers of loops less 1/256: n
; reaches threshold t exactly when n > the integer part of t - 1/256.
; ---------------------------------------------------------------------------
LD_CLASSES      ld a,(PILOT_FROM)
                cp ONE_CELL_SHORTEST
                jr nz,LD_CLASSES_0
                add hl,hl               ; 256 one-cell pulses: 256 cells
LD_CLASSES_0    srl h                   ; HL / 2: a cell in 8.8
                rr l
                ex de,hl                ; DE = a cell
                ld h,d
                ld l,e
                srl h                   ; HL = half a cell, the first threshold
                rr l
                dec hl                  ; less 1/256
                push bc
                ld b,CLASS_PAGE
                ld c,0                  ; n
                ld a,CLASS_GLITCH
LD_CLASSES_1    push af
                ld a,h                  ; has n passed the threshold?
                cp c
                jr nc,LD_CLASSES_3      ; not yet
                pop af
                add hl,de               ; the next threshold, a cell on
                cp 5
                jr z,LD_CLASSES_2
                inc a
                and 7                   ; CLASS_GLITCH + 1 is class 1
                jr LD_CLASSES_1
LD_CLASSES_2    ld a,CLASS_LONG
                ld h,$FF                ; no threshold after 5.5 cells
                jr LD_CLASSES_1
LD_CLASSES_3    pop af
                ld (bc),a
                inc c
                jr nz,LD_CLASSES_1
                pop bc

; ---------------------------------------------------------------------------
; LD_SYNC: the pilot's pulses, classed, until the one-cell sync; the state of
; the data is set up meanwhile.
; in:  C = the level and colour
; out: (to LD_DATA) as LD_DATA takes it, at the edge that ends the sync
; destroys A, B, HL; sets DE, IY and the alternate registers for the data.
; Anything but a two-cell pulse before the sync starts again (LD_START).
; ---------------------------------------------------------------------------
LD_SYNC         ld b,0
                call LD_EDGE            ; the level may have changed while the
                jr nc,LD_NO_PULSE       ; table was made, and C not with it:
                ld b,0                  ; this edge may be no edge
                call LD_EDGE            ; but this one is
                jr nc,LD_NO_PULSE
                exx
                ld b,$FF                ; p: the cell after the sync is
                                        ; position -1 of the flag's word
                ld c,0                  ; RD-: the six-bit table's row $00
                ld hl,$0101             ; sum_a and sum_b start at 1
                ld de,(LENGTH)          ; the payload bytes to come
                exx
                ld de,0                 ; the run in progress is of 0-bits
                ld iy,LD_FLAG
                ld a,(PILOT_FROM)
                cp ONE_CELL_SHORTEST
                jp z,LD_PREAMBLE        ; after a pilot of one-cell pulses
                ld b,SYNC_FIRST_B0
                ex (sp),hl              ; pad: 49 T
                ex (sp),hl
                ld a,0
                nop
LD_SYNC_1       call LD_EDGE
                jr nc,LD_NO_PULSE
                ld h,CLASS_PAGE
                ld l,b
                ld a,(hl)               ; the pulse in cells
                ld b,SYNC_B0            ; (flags kept)
                cp 2
                jr z,LD_SYNC_1          ; the pilot goes on
                dec a
                jp nz,LD_START          ; not our pilot after all
                ld a,c                  ; the sync has ended: data colours
                and $20
                or DATA_COLOURS
                ld c,a
                ld b,DATA_FIRST_B0
                ld a,0                  ; pad: 11 T
                nop
                jp LD_DATA

; LD_SYNC's edge to LD_SYNC_1's IN: SYNC_SETUP_T (JR NC 7, EXX 4, LD 7,
; LD 7, LD 10, LD 20, EXX 4, LD 10, LD 14, LD 13, CP 7, JP Z 10), LD 7,
; EX 38, LD 7, NOP 4
SYNC_SETUP_T    EQU 7 + 4 + 7 + 7 + 10 + 20 + 4 + 10 + 14 + 13 + 7 + 10
SYNC_FIRST_T    EQU EDGE_EXIT_T + SYNC_SETUP_T + 7 + 38 + 7 + 4 + EDGE_ENTRY_T
SYNC_FIRST_B0   EQU SYNC_FIRST_T / LOOP_T - 1
; a pilot pulse: JR NC 7, LD 7, LD 4, LD 7, LD 7, CP 7, JR Z 12
SYNC_T          EQU EDGE_EXIT_T + 7 + 7 + 4 + 7 + 7 + 7 + 12 + EDGE_ENTRY_T
SYNC_B0         EQU SYNC_T / LOOP_T - 1
; the sync: JR NC 7, LD 7, LD 4, LD 7, LD 7, CP 7, JR Z 7, DEC 4, JP NZ 10,
; LD 4, AND 7, OR 7, LD 4, LD 7, LD 11, JP 10
DATA_FIRST_T    EQU EDGE_EXIT_T + 7 + 7 + 4 + 7 + 7 + 7 + 7 + 4 + 10 + 4 + 7 + 7 + 4 + 7 + 11 + 10 + EDGE_ENTRY_T
DATA_FIRST_B0   EQU DATA_FIRST_T / LOOP_T - 1

;---------------------------------------------------------------------------
; LD_PREAMBLE: after a pilot of one-cell pulses, the frame found by the flag.
; From the pilot's first edge every level lasts one cell: the pilot, the
; sync, the cell after it, then the flag's bits until its word holds a level
; for two cells. The first run of two or more cells starts at position r =
; PRE_R of the flag's word (LD_PLACE; -1 is the cell after the sync). Any
; edge of the preamble may start it, so at each one LD_DATA is given the
; state it would hold there (LD_PRE_EDGE): p = r, the word's bits before r
; those of the flag and from r on the run's bit (PRESETS), that bit C's
; line bit. A run of one cell then ends at r + 1 (PRE_STOP), where LD_DATA
; sends it back here (LD_PRE_ONE) and the state is given again; the first
; longer run goes on as LD_DATA takes any run, and once the flag's word has
; loaded LD_FLAG ends the preamble. A glitch, a run over five cells or a
; tape that stops there starts again (LD_ODD_FAIL).
; in:  C = the level and colour
; out: to LD_DATA
; destroys A, B, DE, HL; sets IY and the alternate registers as LD_SYNC does.
; A flag that cannot be placed ($AD) fails at once.
; ---------------------------------------------------------------------------
LD_PREAMBLE     ld a,(PRE_R)
                cp $80
                jp z,LD_FAIL            ; its word alternates to its end
                exx
                ld b,a                  ; p = r
                exx
                inc a
                ld (PRE_STOP),a         ; where a run of one cell from r ends
                ld b,PRE_FIRST_B0
                ex (sp),hl              ; pad: 47 T
                ex (sp),hl
                ld a,r
                jr LD_PRE_EDGE
LD_PRE_ONE      dec a                   ; A = PRE_STOP: p = r again
                exx
                ld b,a
                exx
                ld b,PRE_ONE_B0
                ex (sp),hl              ; pad: 56 T
                ex (sp),hl
                inc hl
                inc hl
                inc hl
LD_PRE_EDGE     ld a,(PRE_R)            ; the word at the edge that starts a run
                add a,a                 ; at r: PRESETS entry r + 1
                add a,LOW PRESETS + 2
                ld l,a
                ld h,HIGH PRESETS
                ld e,(hl)
                inc l
                ld d,(hl)
                ld a,e                  ; C's line bit: the run's, the word's last
                rra
                sbc a,a
                and 7
                xor DATA_COLOURS        ; 1 (blue) for a 0-bit, 6 (yellow) for a 1
                xor c
                and $DF                 ; the level kept
                xor c
                ld c,a
                jp LD_DATA

; LD_PRE_EDGE to LD_DATA's IN: LD 13, ADD 4, ADD 7, LD 4, LD 7, LD 7,
; INC 4, LD 7, LD 4, RRA 4, SBC 4, AND 7, XOR 7, XOR 4, AND 7, XOR 4, LD 4,
; JP 10
PRE_EDGE_T      EQU 13 + 4 + 7 + 4 + 7 + 7 + 4 + 7 + 4 + 4 + 4 + 7 + 7 + 4 + 7 + 4 + 4 + 10 + EDGE_ENTRY_T
; LD_SYNC's edge: SYNC_SETUP_T, then LD 13, CP 7, JP Z 10, EXX 4, LD 4,
; EXX 4, INC 4, LD 13, LD 7, EX 38, LD 9, JR 12
PRE_FIRST_T     EQU EDGE_EXIT_T + SYNC_SETUP_T + 13 + 7 + 10 + 4 + 4 + 4 + 4 + 13 + 7 + 38 + 9 + 12 + PRE_EDGE_T
PRE_FIRST_B0    EQU PRE_FIRST_T / LOOP_T - 1

; LD_NO_EDGE: LD_EDGE gave up during the frame: SPACE (NZ), or no edge in the
; 256 loops B could count (Z).
; LD_ODD_RUN: A = q - 10 after a run of CLASS_GLITCH (A >= $70), which fails
; the load, or of CLASS_LONG.
; A run that long, or one of CLASS_LONG, can only be the last word's final
; run, whose remaining bits it holds; anywhere else the load fails.
LD_NO_EDGE      jp nz,LD_BREAK
                jr LD_LONG_RUN
LD_ODD_RUN      cp $70
                jp nc,LD_ODD_FAIL
LD_LONG_RUN     push iy
                pop hl
                ld a,l
                cp LOW LD_CHECK_B
                jp nz,LD_ODD_FAIL
                ld a,h
                cp HIGH LD_CHECK_B
                jp nz,LD_ODD_FAIL
                exx
                jp LD_DECODE
; LD_ODD_FAIL: in a preamble no block is under way yet: look for one again.
LD_ODD_FAIL     ld a,(PRE_STOP)
                rla
                jp nc,LD_START
                jp LD_FAIL

; LD_NEW_WORD: the word after the one just decoded. Its bits before p keep
; the level of the run the edge ended, its bits from p on the level now. It
; runs on into LD_DATA.
; in:  B' = p (0 to 4), bit 2 of C = the line bit now
; out: D, E = the new word so far; destroys A, HL; NEW_WORD_T = 67 T
LD_NEW_WORD     ld a,c
                and 4                   ; the line bit, as 0 or 4
                add a,a                 ; 0 or 8
                exx
                or b                    ; + p
                exx
                add a,LOW NEW_WORDS
                ld l,a
                ld h,HIGH NEW_WORDS
                ld d,(hl)
                set 4,l                 ; the four-bit halves, 16 bytes on
                ld e,(hl)

; ---------------------------------------------------------------------------
; LD_DATA: the frame, one run at a time.
; in:  B = the loops of the path since the last edge, less one
;      C = the level (bit 5) and colour; bit 2 is the line bit now
;      D, E = the code word so far: abcdei in bits 5-0 of D, fghj in bits
;      3-0 of E
;      B' = p, the position in the word (0 = a to 9 = j) where the run in
;      progress began; C' = the six-bit table's row for the running
;      disparity ($00 RD-, $40 RD+); D'E' = payload bytes to come; H' =
;      sum_a, L' = sum_b; IX = where the next byte goes; IY = the handler of
;      the character in progress
; ---------------------------------------------------------------------------
LD_DATA         call LD_EDGE
                jr nc,LD_NO_EDGE
                ld h,CLASS_PAGE
                ld l,b
                ld a,(hl)               ; k, the run's cells
                exx
                add a,b                 ; q = p + k: where the edge falls
                ld b,a
                exx
                cp 10
                jr nc,LD_WORD_END       ; past the word's last bit
                add a,LOW MASKS         ; flip the bits from q on
                ld l,a
                ld h,HIGH MASKS
                ld a,d
                xor (hl)
                ld d,a
                set 4,l                 ; the four-bit masks, 16 bytes on
                ld a,e
                xor (hl)
                ld e,a
                ld b,RUN_B0
                ld a,(PRE_STOP)         ; in a preamble, a run of one cell from r?
                exx
                cp b
                exx
                inc hl                  ; pad: 6 T
                jp z,LD_PRE_ONE
                jp LD_DATA

; an edge inside the word: JR NC 7, LD 7, LD 4, LD 7, EXX 4, ADD 4, LD 4,
; EXX 4, CP 7, JR NC 7, ADD 7, LD 4, LD 7, LD 4, XOR 7, LD 4, SET 8, LD 4,
; XOR 7, LD 4, LD 7, LD 13, EXX 4, CP 4, EXX 4, INC 6, JP Z 10, JP 10
RUN_T           EQU EDGE_EXIT_T + 7 + 7 + 4 + 7 + 4 + 4 + 4 + 4 + 7 + 7 + 7 + 4 + 7 + 4 + 7 + 4 + 8 + 4 + 7 + 4 + 7 + 13 + 4 + 4 + 4 + 6 + 10 + 10 + EDGE_ENTRY_T
RUN_B0          EQU RUN_T / LOOP_T - 1
; a run of one cell in a preamble, LD_PRE_ONE: the same up to its JP Z (RUN_T
; but the JP to LD_DATA and the entry), then DEC 4, EXX 4, LD 4, EXX 4, LD 7,
; EX 38, INC 18, and LD_PRE_EDGE. (Defined after RUN_T: pasmo takes a value
; from its first pass for a constant used before the constants it is made of.)
PRE_ONE_T       EQU RUN_T - 10 - EDGE_ENTRY_T + 4 + 4 + 4 + 4 + 7 + 38 + 18 + PRE_EDGE_T
PRE_ONE_B0      EQU PRE_ONE_T / LOOP_T - 1

; ---------------------------------------------------------------------------
; LD_WORD_END: the run has reached past the word's last bit; decodes it.
; in:  A = q = p + k, 10 or more; D, E the word
; out: to the handler (IY) with A = the byte; B' = q - 10, where the edge
;      falls in the next word; C' = the row for the disparity after the word
; A word that is not a code word under the running disparity fails the load:
; its six-bit lookup gives the four-bit table's row $40, whose entries are
; all invalid, or its four-bit lookup is invalid.
; ---------------------------------------------------------------------------
LD_WORD_END     sub 10
                cp 5
                jr nc,LD_ODD_RUN        ; k was not 1 to 5 cells
                exx
                ld b,a                  ; p in the next word
LD_DECODE       ld a,c                  ; the running disparity's row
                exx
                or d
                ld l,a
                ld h,W6_PAGE
                ld d,(hl)               ; x << 3
                set 7,l
                ld a,(hl)               ; the four-bit table's row
                or e
                ld l,a
                inc h                   ; W4_PAGE
                ld a,(hl)               ; y
                or d
                ld d,a                  ; the byte
                set 7,l
                ld a,(hl)               ; the row for the next word, or $80
                exx
                ld c,a
                exx
                add a,a
                jp c,LD_FAIL            ; not a code word
                ld a,d
                jp (iy)

; the word's end to the handler: JR NC 7, LD 7, LD 4, LD 7, EXX 4, ADD 4,
; LD 4, EXX 4, CP 7, JR NC 12, SUB 7, CP 7, JR NC 7, EXX 4, LD 4, LD 4,
; EXX 4, OR 4, LD 4, LD 7, LD 7, SET 8, LD 7, OR 4, LD 4, INC 4, LD 7, OR 4,
; LD 4, SET 8, LD 7, EXX 4, LD 4, EXX 4, ADD 4, JP C 10, LD 4, JP 8
WORD_END_T      EQU 7 + 7 + 4 + 7 + 4 + 4 + 4 + 4 + 7 + 12 + 7 + 7 + 7 + 4 + 4 + 4 + 4 + 4 + 4 + 7 + 7 + 8 + 7 + 4 + 4 + 4 + 7 + 4 + 4 + 8 + 7 + 4 + 4 + 4 + 4 + 10 + 4 + 8
; LD_NEW_WORD to LD_DATA: LD 4, AND 7, ADD 4, EXX 4, OR 4, EXX 4, ADD 7,
; LD 4, LD 7, LD 7, SET 8, LD 7
NEW_WORD_T      EQU 4 + 7 + 4 + 4 + 4 + 4 + 7 + 4 + 7 + 7 + 8 + 7
; every handler's path but its own part
WORD_T          EQU EDGE_EXIT_T + WORD_END_T + NEW_WORD_T + EDGE_ENTRY_T

; ---------------------------------------------------------------------------
; The handlers, one for each place in the frame. Each takes A = the byte and
; ends at LD_NEW_WORD with B set for its path, or at LD_EXIT.
; ---------------------------------------------------------------------------

; LD_FLAG: the flag must be the one asked for; it starts the sums.
LD_FLAG         ld hl,FLAG_ASKED
                cp (hl)
                jp nz,LD_FAIL
                exx
                add a,h                 ; sum_a: a ones' complement sum, the
                adc a,0                 ; carry out of bit 7 back into bit 0
                ld h,a
                add a,l                 ; sum_b
                adc a,0
                ld l,a
                exx
                ld iy,(AFTER_FLAG)
                ld b,FLAG_B0
                ld l,LOW PRE_STOP       ; the flag has loaded: no preamble now
                ld (hl),h               ; (HL was FLAG_ASKED, in PRE_STOP's page)
                nop                     ; pad: 8 T
                nop
                jp LD_NEW_WORD
; LD 10, CP 7, JP NZ 10, EXX 4, ADD 4, ADC 7, LD 4, ADD 4, ADC 7, LD 4,
; EXX 4, LD 20, LD 7, LD 7, LD 7, NOP 8, JP 10
FLAG_T          EQU WORD_T + 10 + 7 + 10 + 4 + 4 + 7 + 4 + 4 + 7 + 4 + 4 + 20 + 7 + 7 + 7 + 8 + 10
FLAG_B0         EQU FLAG_T / LOOP_T - 1

; LD_STORE: a payload byte, stored; LD_VERIFY: compared with memory. Both
; then fold it into the sums and count it; after the last one comes sum_a.
LD_STORE        ld (ix+0),a
                nop                     ; pad: 4 T, as long as LD_VERIFY
                jp LD_COUNT
LD_VERIFY       cp (ix+0)
                jp nz,LD_FAIL
                nop
LD_COUNT        inc ix
                exx
                add a,h                 ; sum_a
                adc a,0
                ld h,a
                add a,l                 ; sum_b
                adc a,0
                ld l,a
                dec de
                ld a,d
                or e
                exx
                ld b,PAYLOAD_B0
                nop                     ; pad: 12 T
                nop
                nop
                jp nz,LD_NEW_WORD
                ld iy,LD_CHECK_A        ; the last byte: sum_a comes next
                inc b                   ; this path is one loop longer
                ld a,0                  ; pad: 31 T
                nop
                nop
                nop
                nop
                nop
                nop
                jp LD_NEW_WORD
; LD (IX) 19, NOP 4, JP 10 or CP (IX) 19, JP NZ 10, NOP 4: 33 either way;
; then INC 10, EXX 4, ADD 4, ADC 7, LD 4, ADD 4, ADC 7, LD 4, DEC 6, LD 4,
; OR 4, EXX 4, LD 7, NOP 12, JP NZ 10...
PAYLOAD_COMMON  EQU 33 + 10 + 4 + 4 + 7 + 4 + 4 + 7 + 4 + 6 + 4 + 4 + 4 + 7 + 12 + 10
PAYLOAD_T       EQU WORD_T + PAYLOAD_COMMON
PAYLOAD_B0      EQU PAYLOAD_T / LOOP_T - 1
; ... LD 14, INC 4, LD 7, NOP 24, JP 10
LAST_BYTE_T     EQU WORD_T + PAYLOAD_COMMON + 14 + 4 + 7 + 24 + 10
                IF LAST_BYTE_T - PAYLOAD_T - LOOP_T
                .ERROR the last byte's path must be one loop longer
                ENDIF

; LD_CHECK_A: sum_a must agree; sum_b's word is the last.
LD_CHECK_A      exx
                cp h
                exx
                jp nz,LD_FAIL
                ld iy,LD_CHECK_B
                ld b,CHECK_A_B0
                nop                     ; pad: 12 T
                nop
                nop
                jp LD_NEW_WORD
; EXX 4, CP 4, EXX 4, JP NZ 10, LD 14, LD 7, NOP 12, JP 10
CHECK_A_T       EQU WORD_T + 4 + 4 + 4 + 10 + 14 + 7 + 12 + 10
CHECK_A_B0      EQU CHECK_A_T / LOOP_T - 1

; LD_CHECK_B: sum_b must agree; then the block has loaded.
LD_CHECK_B      exx
                cp l
                exx
                jp nz,LD_FAIL
                scf
                jp LD_EXIT

; ---------------------------------------------------------------------------
; The ends of a load.
; ---------------------------------------------------------------------------
LD_BREAK        xor a                   ; carry clear, Z: SPACE
                jr LD_EXIT
LD_FAIL         or 1                    ; carry clear, NZ: the load failed
LD_EXIT         push af
                ld a,(BORDCR)           ; the border as it was, as the ROM does
                and $38
                rrca
                rrca
                rrca
                out ($FE),a
                pop af
                exx
                pop hl
                pop de
                pop bc
                exx
                pop iy
                ei
                ret

; ---------------------------------------------------------------------------
; LD_EDGE: waits for the EAR level to change, as the ROM's LD-EDGE-1 does.
; in:  B = the loops counted so far, C = the level read last (bit 5) and the
;      border colour (bits 0-2)
; out: carry set: an edge. B = one more for each pass of LD_SAMPLE, the
;      last one that of the IN that saw the edge; bits 5 and 0-2 of C
;      flipped and the border set to the new colour.
;      carry clear and Z: B passed 255 with no edge; carry clear and NZ:
;      SPACE pressed
; destroys A. LD_SAMPLE: INC 4, RET Z 5, LD 7, IN 11, RRA 4, RET NC 5,
; XOR 4, AND 7, JR Z 12: 59 T a pass (LOOP_T), 14.8 passes a cell of 873 T.
; ---------------------------------------------------------------------------
LD_EDGE         and a                   ; carry clear for RET Z
LD_SAMPLE       inc b
                ret z
                ld a,$7F                ; the keyboard row of SPACE
LD_EAR          in a,($FE)
                rra                     ; SPACE to carry, EAR to bit 5
                ret nc                  ; SPACE pressed
                xor c
                and $20                 ; (carry clear again)
                jr z,LD_SAMPLE
                ld a,c
                cpl
                ld c,a
                and 7
                or 8                    ; MIC off, as the ROM keeps it
                out ($FE),a
                scf
                ret

; ---------------------------------------------------------------------------
; LD_PLACE: where a block with a pilot of one-cell pulses shows its frame,
; worked out from the flag asked for (see LD_PREAMBLE).
; The line from the sync on is 1 (the sync), 0 (the cell after it), then
; the flag's code word under RD-, bit a first. It alternates as 1010101010
; would until the first bit of the word that leaves that pattern, which
; repeats the bit before it: the first run of two cells or more starts at
; that bit before, r (-1: the cell after the sync; 0: a), and is of 1-bits
; for an even r and 0-bits for an odd one. LD_DATA holds the word there as
; the pattern up to r and the run's bit from r on (PRESETS).
; out: PRE_R = r, or $80 for a word that never leaves the pattern ($AD,
;      1010101010)
; destroys A, BC, DE, HL
; ---------------------------------------------------------------------------
LD_PLACE        ld a,(FLAG_ASKED)       ; the flag's word under RD-, from the
                ld c,a                  ; decoding tables: abcdei in L, fghj in E
                ld hl,W6_PAGE * 256 + $3F
LD_PLACE_1      ld a,(hl)               ; x << 3 of abcdei under RD-
                xor c
                and $F8
                jr nz,LD_PLACE_3
                set 7,l
                ld e,(hl)               ; its four-bit row, $40 if not sent
                res 7,l
                ld d,W4_PAGE
                ld b,16
LD_PLACE_2      ld a,(de)               ; y of fghj
                xor c
                and 7
                jr nz,LD_PLACE_2A
                set 7,e
                ld a,(de)               ; $80: fghj is not sent after that row
                res 7,e
                rla
                jr nc,LD_PLACE_4
LD_PLACE_2A     inc e
                djnz LD_PLACE_2
LD_PLACE_3      dec l
                jp p,LD_PLACE_1         ; every byte has its word: always found
LD_PLACE_4      ld a,l                  ; the word less the pattern, from a on,
                xor %101010             ; in the top ten bits of HL
                ld h,a
                ld a,e
                xor %1010
                rlca
                rlca
                rlca
                rlca
                ld l,a
                add hl,hl
                add hl,hl
                ld bc,10 * 256 + $FF    ; ten bits; r = -1
LD_PLACE_5      add hl,hl               ; the first bit that leaves the pattern
                jr c,LD_PLACE_6
                inc c
                djnz LD_PLACE_5
                ld c,$80                ; none
LD_PLACE_6      ld a,c
                ld (PRE_R),a
                ret

; ---------------------------------------------------------------------------
; LD_DECODING: the decoding tables, from the standard 5b/6b and 3b/4b ones.
; W6_PAGE, row $00 (RD-) or $40 (RD+), + abcdei: x << 3 for each six-bit
;   sub-block sent under that disparity, and 128 bytes on the row of W4_PAGE
;   for its four-bit sub-block: $00 after RD-, $10 after RD+, $20 and $30 in
;   place of those where D.x.A7 stands for D.x.P7; $40, a row with no valid
;   entry, for a sub-block not sent under that disparity.
; W4_PAGE, row + fghj: y, and 128 bytes on the six-bit row for the next word
;   ($00 RD-, $40 RD+), or $80 for a sub-block not sent there.
; destroys A, BC, DE, HL; some 26000 T (7.5 ms), before the loader listens.
; ---------------------------------------------------------------------------
LD_DECODING     ld hl,W6_PAGE * 256 + 128
LD_DECODING_1   ld (hl),$40             ; nothing is a code word yet
                inc h
                ld (hl),$80
                dec h
                inc l
                jr nz,LD_DECODING_1
                ld de,SIX_BIT
                ld c,0                  ; x << 3
LD_DECODING_2   ld hl,W6_PAGE * 256 + $00
                ld b,0                  ; RD-
                call LD_SIX
                ld l,$40
                ld b,1                  ; RD+
                call LD_SIX
                inc de
                ld a,c
                add a,8
                ld c,a
                jr nc,LD_DECODING_2
                ld de,FOUR_BIT
                ld c,0                  ; y
                ld h,W4_PAGE
LD_DECODING_3   ld l,$00
                ld b,0                  ; RD-
                call LD_FOUR
                ld l,$10
                ld b,1                  ; RD+
                call LD_FOUR
                ld a,c
                cp 7
                jr nz,LD_DECODING_4
                inc de                  ; D.x.A7 in the rows $20 and $30
LD_DECODING_4   ld l,$20
                ld b,0
                call LD_FOUR
                ld l,$30
                ld b,1
                call LD_FOUR
                inc de
                inc c
                bit 3,c
                jr z,LD_DECODING_3
                ret

; LD_SIX: x's entry, at DE, under the disparity B (0 RD-, 1 RD+), in the
; row at HL of W6_PAGE. C = x << 3.
LD_SIX          ld a,(de)
                call LD_SEND
                rrca
                rrca
                and $3F                 ; abcdei as sent
                or l
                ld l,a
                ld (hl),c
                set 7,l
                ld a,b                  ; the disparity after
                add a,a
                add a,a
                add a,a
                add a,a
                ld (hl),a               ; its four-bit row, $00 or $10
                ld a,(de)               ; D.x.A7 follows a sub-block sent as
                and $0E                 ; listed (bit 1) with e = i = 1 under
                cp $0E                  ; RD- or e = i = 0 under RD+ (bits 3, 2)
                jr z,LD_SIX_1
                cp $02
                ret nz
                dec b
                ret nz                  ; e = i = 0 under RD-
                jr LD_SIX_2
LD_SIX_1        dec b
                ret z                   ; e = i = 1 under RD+
LD_SIX_2        set 5,(hl)              ; + $20
                ret

; LD_FOUR: y's entry, at DE, under the disparity B, in the row L of W4_PAGE.
; C = y.
LD_FOUR         ld a,(de)
                call LD_SEND
                rrca
                rrca
                rrca
                rrca
                and $0F                 ; fghj as sent
                or l
                ld l,a
                ld (hl),c
                set 7,l
                ld a,b                  ; the disparity after
                rrca
                rrca                    ; its six-bit row, $00 or $40
                ld (hl),a
                ret

; LD_SEND: what a table entry sends under a disparity.
; in:  A = the entry, B = the disparity before (0 RD-, 1 RD+)
; out: A = the entry as sent: complemented under RD+, unless it is sent as
;      listed; B = the disparity after: bit 0 of what was sent, or B as it
;      was for an entry sent as listed
LD_SEND         bit 1,a
                ret nz                  ; sent as listed, the disparity kept
                djnz LD_SEND_1          ; B was 0: RD-, sent as in the table
                cpl
LD_SEND_1       push af
                and 1
                ld b,a
                pop af
                ret

; SIX_BIT, FOUR_BIT: the standard tables' RD- forms, as the encoder keeps
; them (coding/encoder_8b10b.h): the sub-block in the high bits, bit 1 set
; when it is sent as listed under either disparity (balanced, one form), bit
; 0 set when it flips the disparity (one 1-bit too many). Under RD+ the
; others are sent complemented.
SIX_BIT         DEFB %10011101, %01110101, %10110101, %11000110  ; D.0 - D.3
                DEFB %11010101, %10100110, %01100110, %11100000  ; D.4 - D.7
                DEFB %11100101, %10010110, %01010110, %11010010  ; D.8 - D.11
                DEFB %00110110, %10110010, %01110010, %01011101  ; D.12 - D.15
                DEFB %01101101, %10001110, %01001110, %11001010  ; D.16 - D.19
                DEFB %00101110, %10101010, %01101010, %11101001  ; D.20 - D.23
                DEFB %11001101, %10011010, %01011010, %11011001  ; D.24 - D.27
                DEFB %00111010, %10111001, %01111001, %10101101  ; D.28 - D.31
FOUR_BIT        DEFB %10110001, %10010010, %01010010, %11000000  ; D.x.0 - D.x.3
                DEFB %11010001, %10100010, %01100010, %11100001  ; D.x.4 - D.x.P7
                DEFB %01110001                                   ; D.x.A7

; PRESETS: for r = -1 to 8, the word as LD_DATA holds it at the edge that
; starts a run at r after 1010...: the pattern's bits before r, and from r
; on the pattern's bit at r (0 for r = -1). fghj then abcdei.
PRESETS         DEFB %0000, %000000     ; r = -1
                DEFB %1111, %111111     ; r = 0
                DEFB %0000, %100000
                DEFB %1111, %101111
                DEFB %0000, %101000
                DEFB %1111, %101011
                DEFB %0000, %101010
                DEFB %1111, %101010
                DEFB %1000, %101010
                DEFB %1011, %101010     ; r = 8

; MASKS: the bits of the word from position q on (a = 0 ... j = 9): in
; abcdei, then 16 bytes on in fghj. Aligned so that SET 4 reaches the second.
                DEFS (32 - ($ AND 31)) AND 31
MASKS           DEFB %111111, %011111, %001111, %000111, %000011, %000001
                DEFB 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
                DEFB %1111, %1111, %1111, %1111, %1111, %1111, %1111, %0111
                DEFB %0011, %0001, 0, 0, 0, 0, 0, 0

; NEW_WORDS: a new word whose edge falls at p (0 to 4), the line bit now b:
; entry b * 8 + p holds abcdei, bits before p at not b and from p on at b,
; and 16 bytes on, fghj, all at b.
NEW_WORDS       DEFB %000000, %100000, %110000, %111000, %111100, 0, 0, 0
                DEFB %111111, %011111, %001111, %000111, %000011, 0, 0, 0
                DEFB 0, 0, 0, 0, 0, 0, 0, 0
                DEFB %1111, %1111, %1111, %1111, %1111, 0, 0, 0

LOADER_END

; ---------------------------------------------------------------------------
; The arithmetic above, checked as the code is assembled.
; ---------------------------------------------------------------------------
LONGEST_T       EQU LAST_BYTE_T
                IF LOADER_END > W6_PAGE * 256
                .ERROR the code runs into its tables
                ENDIF
                IF (LOW MASKS) AND 31 OR (LOW NEW_WORDS) AND 31
                .ERROR MASKS and NEW_WORDS must be 32-byte aligned
                ENDIF
                IF LEADER_FIRST_T MOD LOOP_T OR LEADER_T MOD LOOP_T
                .ERROR a leader path is not a whole number of loops
                ENDIF
                IF SYNC_FIRST_T MOD LOOP_T OR SYNC_T MOD LOOP_T OR DATA_FIRST_T MOD LOOP_T
                .ERROR a sync path is not a whole number of loops
                ENDIF
                IF RUN_T MOD LOOP_T OR FLAG_T MOD LOOP_T OR PAYLOAD_T MOD LOOP_T
                .ERROR a data path is not a whole number of loops
                ENDIF
                IF LAST_BYTE_T MOD LOOP_T OR CHECK_A_T MOD LOOP_T
                .ERROR a data path is not a whole number of loops
                ENDIF
                IF PRE_FIRST_T MOD LOOP_T OR PRE_ONE_T MOD LOOP_T
                .ERROR a preamble path is not a whole number of loops
                ENDIF
                IF (LOW PRESETS) GT 256 - 20
                .ERROR PRESETS must not cross a page
                ENDIF
                IF (PRE_STOP / 256) NE (FLAG_ASKED / 256) OR ((PRE_STOP / 256) AND $80) EQ 0
                .ERROR LD_FLAG stores HIGH FLAG_ASKED in PRE_STOP, which must have bit 7 set
                ENDIF
                IF LONGEST_T LT FLAG_T OR LONGEST_T LT PAYLOAD_T OR LONGEST_T LT CHECK_A_T OR LONGEST_T LT RUN_T
                .ERROR LONGEST_T is not the longest path
                ENDIF
                IF LONGEST_T LT PRE_FIRST_T OR LONGEST_T LT PRE_ONE_T
                .ERROR LONGEST_T is not the longest path
                ENDIF
