; loader/morvane_boot.asm: the LOADs of a tape that loads itself, done as the
; ROM does them, but through the loader.
;
; morvane -boot puts this code, and the loader, on the front of a tape at
; standard speed, and turns every LOAD statement of the tape's BASIC programs
; that loads one of its files into RANDOMIZE USR r: r is the address of a
; request, which the converter writes after this code (REQUESTS on):
;   CALL BOOT_LOAD      the address after it, pushed, tells BOOT_LOAD which
;   DEFB type           0: a program, 3: bytes (CODE; SCREEN$ is CODE 16384,6912)
;   DEFW start          bytes: where they go; 0 for the header's address
;   DEFW length         bytes: the most the file may hold; 0 for any length
;   DEFB named          0: any name; 1: the ten bytes that follow
;   DEFS 10             the name, padded with spaces, when named
; BOOT_LOAD then does what the ROM's LOAD does with those arguments: it reads
; headers (blocks of flag 0, 17 bytes) until one of that type and name
; comes, letting every other file go by, and loads the block after it:
; - bytes at the address asked for or the header's, the header's length of
;   them; a file longer than the length asked for is a tape loading error;
; - a program in place of the one running, its variables with it, as the
;   ROM's LD-PROG puts it there; the new program runs from its autostart
;   line, and without one BASIC stops with "0 OK". The first request, the
;   boot program's, stands for the LOAD "" typed to start the tape, so its
;   report names the line typed ("0 OK, 0:1"), as after LOAD "" typed, and
;   not the boot program's line.
; It prints no header's name. A block that does not load is "R Tape loading
; error", SPACE is "D BREAK - CONT repeats", no room for a program "4 Out of
; memory", each through RST 8 as in the ROM. After bytes it returns to BASIC
; with BC = SEED, so that RANDOMIZE leaves the random seed as it was (unless
; it was 0, which RANDOMIZE takes for "use FRAMES").
;
; Only the documented system variables, RST 8, the ROM's RECLAIM-1 and
; MAKE-ROOM (as its LD-PROG uses them) and the loader are used, so any 48K
; ROM that keeps them will do: the original and OpenSE BASIC both have them
; where the original has them. The code does not depend on timing:
; it may lie anywhere (the printer buffer too), ORIGIN being the loader's
; address and BOOT_ORIGIN its own, each a multiple of 256 (the converter
; moves both by whole pages).

                IF DEFINED ORIGIN
                ELSE
ORIGIN          EQU $F800
                ENDIF
                IF DEFINED BOOT_ORIGIN
                ELSE
BOOT_ORIGIN     EQU $5B00
                ENDIF

MORVANE_LOAD    EQU ORIGIN              ; the loader's entry: LD-BYTES' convention

NEWPPC          EQU 23618               ; the line to jump to
NSPPC           EQU 23620               ; its statement; 0 makes the jump
PPC             EQU 23621               ; the line running; -2 the line typed
SUBPPC          EQU 23623               ; its statement
VARS            EQU 23627
PROG            EQU 23635
E_LINE          EQU 23641
SEED            EQU 23670

RECLAIM_1       EQU $19E5               ; the ROM's: frees HL - DE bytes from DE on
MAKE_ROOM       EQU $1655               ; the ROM's: BC bytes after HL

HEADER_TYPE     EQU 0                   ; a header's fields
HEADER_NAME     EQU 1
HEADER_LENGTH   EQU 11
HEADER_START    EQU 13                  ; bytes: the address; a program: its autostart line
HEADER_PROGRAM  EQU 15                  ; a program: its length without the variables

                ORG BOOT_ORIGIN

BOOT_LOAD       pop hl                  ; the request
                ld (REQUEST),hl
BT_HEADER       ld ix,HEADER            ; the next header
                ld de,17
                xor a
                scf
                call MORVANE_LOAD
                jr c,BT_MATCH
                jp z,BT_BREAK           ; SPACE
                jr BT_HEADER            ; anything else: look on, as the ROM does
BT_MATCH        ld hl,(REQUEST)
                ld a,(HEADER+HEADER_TYPE)
                cp (hl)
                jr nz,BT_HEADER         ; another type: its data goes by
                ld de,5
                add hl,de
                ld a,(hl)               ; named?
                or a
                jr z,BT_FOUND
                ld de,HEADER+HEADER_NAME
                ld b,10
BT_NAME         inc hl
                ld a,(de)
                cp (hl)
                jr nz,BT_HEADER         ; another name
                inc de
                djnz BT_NAME
BT_FOUND        ld hl,(REQUEST)
                ld a,(hl)
                or a
                jr z,BT_PROGRAM

; Bytes: DE = the address asked for, BC = the length asked for.
                inc hl
                ld e,(hl)
                inc hl
                ld d,(hl)
                inc hl
                ld c,(hl)
                inc hl
                ld b,(hl)
                ld a,d
                or e
                jr nz,BT_BYTES_1
                ld de,(HEADER+HEADER_START)
BT_BYTES_1      ld hl,(HEADER+HEADER_LENGTH)
                ld a,b
                or c
                jr z,BT_BYTES_2         ; any length
                ld a,c                  ; a borrow when the file is longer
                sub l
                ld a,b
                sbc a,h
                jr c,BT_TAPE_ERROR
BT_BYTES_2      push de
                pop ix
                ex de,hl                ; DE = the file's length
                call BT_DATA
BT_RETURN       ld bc,(SEED)
                ret

; A program, as the ROM's LD-PROG does it: the old program and variables
; are reclaimed (all but the variables' end marker) and room is made for the
; new ones at PROG, by the ROM's own RECLAIM-1 and MAKE-ROOM, which move
; every pointer with the bytes and give "4 Out of memory" when there is no
; room; VARS is set from the header; then the block is loaded there.
BT_PROGRAM      ld de,(PROG)
                ld hl,(E_LINE)
                dec hl
                ld bc,(HEADER+HEADER_LENGTH)
                push bc
                call RECLAIM_1
                pop bc
                push hl                 ; PROG
                push bc
                call MAKE_ROOM
                inc hl
                ld bc,(HEADER+HEADER_PROGRAM)
                add hl,bc
                ld (VARS),hl
                pop de
                pop ix
                call BT_DATA
                ld hl,(HEADER+HEADER_START)
                ld a,h
                and $C0
                jr nz,BT_STOP           ; no autostart line
                ld (NEWPPC),hl
                ld (iy+NSPPC-23610),0   ; BASIC goes there from this statement
                jr BT_RETURN
BT_STOP         ld hl,(REQUEST)
                ld de,REQUESTS + 3      ; the first request, after its CALL
                and a
                sbc hl,de
                jr nz,BT_OK             ; a program's LOAD: its line is named
                dec hl
                dec hl
                ld (PPC),hl             ; -2: the line typed, as after LOAD ""
                ld (iy+SUBPPC-23610),1  ; its first statement
BT_OK           rst 8
                DEFB $FF                ; 0 OK

; BT_DATA: the block after the header, DE bytes at IX; returns when it
; loaded, or reports what the ROM would.
BT_DATA         ld a,$FF
                scf
                call MORVANE_LOAD
                ret c
                jr z,BT_BREAK
BT_TAPE_ERROR   rst 8
                DEFB $1A                ; R Tape loading error
BT_BREAK        rst 8
                DEFB $0C                ; D BREAK - CONT repeats

REQUEST         DEFW 0                  ; the request in hand, after its CALL
HEADER          DEFS 17
REQUESTS                                ; the converter's requests follow

                IF BOOT_ORIGIN AND $FF
                .ERROR BOOT_ORIGIN must be a multiple of 256
                ENDIF
                IF ORIGIN AND $FF
                .ERROR ORIGIN must be a multiple of 256
                ENDIF
