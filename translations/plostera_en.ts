<?xml version="1.0" encoding="utf-8"?>
<!-- SPDX-License-Identifier: GPL-3.0-or-later -->
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="cs_CZ">
<context>
    <name>main</name>
    <message>
        <source>plostera: žádný displej nenalezen (proměnná DISPLAY není nastavena)</source>
        <translation>plostera: no display found (DISPLAY is not set)</translation>
    </message>
    <message>
        <source>plostera: žádný displej nenalezen na %1</source>
        <translation>plostera: no display found at %1</translation>
    </message>
    <message>
        <source>Knihovnu Port %1 se nepodařilo načíst: %2

Program ji hledá ve složkách proměnné LD_LIBRARY_PATH, pak ve své složce %3 a nakonec mezi knihovnami systému. Nainstalujte program znovu, nebo spusťte ukázku plostera-demo: ta najde simulovanou knihovnu v %4, protože tuto složku uvádí v LD_LIBRARY_PATH na prvním místě.</source>
        <translation>The Port library %1 could not be loaded: %2

The program looks for it in the folders of the variable LD_LIBRARY_PATH, then in its own folder %3, and last among the system&apos;s libraries. Install the program again, or start the demonstration plostera-demo: it finds the simulated library in %4, as it puts that folder first on LD_LIBRARY_PATH.</translation>
    </message>
</context>
<context>
    <name>meter::PortKeeper</name>
    <message>
        <source>COM1 OBSAZEN</source>
        <translation>COM1 BUSY</translation>
    </message>
    <message>
        <source>COM2 OBSAZEN</source>
        <translation>COM2 BUSY</translation>
    </message>
    <message>
        <source>COM NENALEZEN</source>
        <translation>NO COM PORT FOUND</translation>
    </message>
</context>
<context>
    <name>ui::CommandLine</name>
    <message>
        <source>Použití: plostera [--help | --version]
Měří kmitočet signálu na vstupu CTS sériového portu a ukazuje ho v okně;
plostera-demo dělá totéž na simulovaném signálu.

  --help     vypíše tento text a skončí
  --version  vypíše verzi a skončí

Přepínače Qt (-platform, -display, -style, ...) přijímá jako každý program
Qt. Viz plostera(1).
</source>
        <translation>Usage: plostera [--help | --version]
Measures the frequency of the signal on a serial port&apos;s CTS input and shows it
in a window; plostera-demo does the same on a simulated signal.

  --help     show this text and exit
  --version  show the version and exit

Qt&apos;s own options (-platform, -display, -style, ...) are accepted as by any Qt
program. See plostera(1).
</translation>
    </message>
    <message>
        <source>plostera: neznámý přepínač „%1“</source>
        <translation>plostera: unknown option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>plostera: přepínači „%1“ chybí hodnota</source>
        <translation>plostera: option &apos;%1&apos; needs a value</translation>
    </message>
    <message>
        <source>plostera: nečekaný argument „%1“</source>
        <translation>plostera: unexpected argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Nápovědu vypíše „plostera --help“.</source>
        <translation>Try &apos;plostera --help&apos; for more information.</translation>
    </message>
</context>
<context>
    <name>ui::Pelmora</name>
    <message>
        <source>Kmitočet signálu na vstupu CTS zvoleného portu: počet náběžných hran za sekundu</source>
        <translation>Frequency of the signal on the CTS input of the chosen port: rising edges per second</translation>
    </message>
    <message>
        <source>%1, údaj může být nižší</source>
        <translation>%1, the reading may be low</translation>
    </message>
</context>
<context>
    <name>ui::form</name>
    <message>
        <source>k.k. TRAMILOK</source>
        <translation>k.k. TRAMILOK</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>Konec měření</source>
        <translation>Stop measuring</translation>
    </message>
    <message>
        <source>COM1</source>
        <translation>COM1</translation>
    </message>
    <message>
        <source>COM2</source>
        <translation>COM2</translation>
    </message>
</context>
</TS>
