; signal_tests/fuse_driver.asm: the program that calls the loader in Fuse, for
; signal_tests/fuse_test.py.
;
; The test writes a snapshot holding this program, the loader at 63488 and the
; list of blocks to load (BLOCK_COUNT, BLOCKS), and starts Fuse on it with the
; tape opened and breakpoints set by --debugger-command. For each block of the
; list, in order, the program calls the loader as a program calls the ROM's
; LD-BYTES, then stops at two places where those breakpoints print what it
; did:
; - LOADED, just after the call: carry (bit 0 of F) and IX, as the loader left
;   them;
; - DUMP_BYTES, once for every DUMP_STEP bytes from the block's address on
;   (the last time with some past its end): the DUMP_STEP bytes from HL on,
;   which the test compares with the tape's own block. Each stop costs Fuse
;   a redraw of its screen, so it prints many bytes at once.
; When the list is done it waits at FINISHED, where a breakpoint ends Fuse or
; marks the moment for a picture of its screen.
;
; Memory. The program and its list from DRIVER ($F500), its interrupt
; handler at INTERRUPT ($F5F5), the vector table of interrupt mode 2 at
; VECTORS ($F600-$F700), the stack below the loader ($F701-$F7FF), the loader
; from 63488 ($F800). Every block is loaded from the address the list gives,
; up to LOAD_END, the last byte below the program: from 16384, 46336 bytes.
;
; Interrupts. The loader enables them when it returns, as the ROM's loader
; does, and the ROM's own handler would scan the keyboard into the system
; variables that a block may have overwritten. Mode 2 sends every interrupt
; to INTERRUPT instead, which does nothing: whatever byte the bus holds, the
; vector read from VECTORS is INTERRUPT's address, since all 257 bytes of the
; table are its high byte, which is also its low byte.

MORVANE_LOAD    EQU 63488               ; the loader's LD-BYTES entry
DRIVER          EQU $F500
INTERRUPT       EQU $F5F5
VECTORS         EQU $F600
STACK_TOP       EQU $F800               ; the loader's first byte: the stack below it
LOAD_END        EQU DRIVER - 1
DUMP_STEP       EQU 24                  ; eight lines of three bytes a stop

                ORG DRIVER

START           di
                ld sp,STACK_TOP
                ld hl,VECTORS           ; 257 bytes of $F5: every vector is INTERRUPT
                ld de,VECTORS + 1
                ld bc,256
                ld (hl),HIGH INTERRUPT
                ldir
                ld a,HIGH VECTORS
                ld i,a
                im 2
                ld iy,BLOCKS            ; the loader keeps IY

; One block of the list: IX = address, DE = length, A = flag, carry set to
; load, as LD-BYTES takes them.
NEXT_BLOCK      ld a,(BLOCKS_LEFT)
                and a
                jr z,FINISHED
                dec a
                ld (BLOCKS_LEFT),a
                ld l,(iy+0)
                ld h,(iy+1)
                push hl
                pop ix
                ld e,(iy+2)
                ld d,(iy+3)
                ld a,(iy+4)
                scf
                call MORVANE_LOAD
LOADED          ld l,(iy+0)             ; F and IX still as the loader left them
                ld h,(iy+1)
                ld c,(iy+2)
                ld b,(iy+3)

; The block's bytes, DUMP_STEP at a time: BC counts the bytes left, and a
; borrow out of it ends the dump after the step that held the last ones.
DUMP            ld a,b
                or c
                jr z,DUMPED
DUMP_BYTES      ld de,DUMP_STEP         ; the bytes at HL on are printed here
                add hl,de
                ld a,c
                sub DUMP_STEP
                ld c,a
                ld a,b
                sbc a,0
                ld b,a
                jr nc,DUMP
DUMPED          ld de,5
                add iy,de
                jr NEXT_BLOCK

; FINISHED: the list is done. From here the program reads the keyboard once a
; frame, as BASIC does, and nothing else: to Fuse's loader detection two reads
; of port $FE more than 1000 T-states apart are a program that no longer
; loads, and it stops the tape (and with it the fast loading), so that the
; screen runs at the Spectrum's own pace for a picture.
FINISHED        ei
                halt
                ld a,$7F
                in a,($FE)
                jr FINISHED

; The list the test writes into the snapshot: BLOCK_COUNT entries of five
; bytes, the address and length (little-endian) and the flag.
BLOCK_COUNT     EQU 24
BLOCKS_LEFT     DEFB 0
BLOCKS          DEFS 5 * BLOCK_COUNT

                IF $ GT INTERRUPT
                .ERROR The program and its list run into INTERRUPT
                ENDIF
                DEFS INTERRUPT - $
                ei
                ret
