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
        <source>plostera: standardní výstup: %1</source>
        <translation>plostera: standard output: %1</translation>
    </message>
    <message>
        <source>Knihovnu Port %1 se nepodařilo načíst: %2

Program ji hledá ve složkách proměnné LD_LIBRARY_PATH, pak ve své složce %3 a nakonec mezi knihovnami systému. Nainstalujte program znovu, nebo spusťte ukázku plostera-demo: ta najde simulovanou knihovnu v %4, protože tuto složku uvádí v LD_LIBRARY_PATH na prvním místě.</source>
        <translation>The Port library %1 could not be loaded: %2

The program looks for it in the folders of the variable LD_LIBRARY_PATH, then in its own folder %3, and last among the system&apos;s libraries. Install the program again, or start the demonstration plostera-demo: it finds the simulated library in %4, as it puts that folder first on LD_LIBRARY_PATH.</translation>
    </message>
</context>
<context>
    <name>ui::start::CommandLine</name>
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
    <name>ui::history::HistoryPlot</name>
    <message>
        <source>d. M. HH:mm</source>
        <extracomment>QDateTime format of a time axis label with the day</extracomment>
        <translation>M/d h:mm AP</translation>
    </message>
    <message>
        <source>HH:mm:ss</source>
        <extracomment>QDateTime format of a time axis label with the seconds</extracomment>
        <translation>h:mm:ss AP</translation>
    </message>
    <message>
        <source>Graf údajů v čase</source>
        <translation>Plot of the readings over time</translation>
    </message>
    <message>
        <source>Kmitočet</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>%1: platné údaje</source>
        <translation>%1: good readings</translation>
    </message>
    <message>
        <source>Brány bez portu</source>
        <translation>Gates without a port</translation>
    </message>
    <message>
        <source>Nová statistika</source>
        <translation>New statistics</translation>
    </message>
    <message>
        <source>HH:mm</source>
        <extracomment>QDateTime format of a time axis label to the minute</extracomment>
        <translation>h:mm AP</translation>
    </message>
    <message>
        <source>Místní čas (%1)</source>
        <translation>Local time (%1)</translation>
    </message>
    <message>
        <source>Zatím žádné údaje.</source>
        <translation>No readings yet.</translation>
    </message>
    <message numerus="yes">
        <source>%n údajů, poslední %1 Hz.</source>
        <translation>
            <numerusform>%n reading, the last %1 Hz.</numerusform>
            <numerusform>%n readings, the last %1 Hz.</numerusform>
        </translation>
    </message>
    <message>
        <source>Označené údaje</source>
        <translation>Marked readings</translation>
    </message>
    <message>
        <source>d. M. yyyy H:mm:ss</source>
        <extracomment>QDateTime format of a reading&apos;s time under the pointer</extracomment>
        <translation>M/d/yyyy h:mm:ss AP</translation>
    </message>
    <message>
        <source>Označený údaj: %1</source>
        <translation>Marked reading: %1</translation>
    </message>
</context>
<context>
    <name>ui::history::HistoryWindow</name>
    <message>
        <source>Historie měření</source>
        <translation>Reading history</translation>
    </message>
    <message>
        <source>Statistika od:</source>
        <translation>Statistics since:</translation>
    </message>
    <message>
        <source>Platné údaje:</source>
        <translation>Good readings:</translation>
    </message>
    <message>
        <source>Údaje, jejichž měření nic nepřerušilo; z nich jsou hodnoty níže.</source>
        <translation>Readings whose measurement nothing interrupted; the values below come from them.</translation>
    </message>
    <message>
        <source>Nejmenší:</source>
        <translation>Lowest:</translation>
    </message>
    <message>
        <source>Největší:</source>
        <translation>Highest:</translation>
    </message>
    <message>
        <source>Průměr:</source>
        <translation>Mean:</translation>
    </message>
    <message>
        <source>Směrodatná odchylka:</source>
        <translation>Standard deviation:</translation>
    </message>
    <message>
        <source>Označené údaje:</source>
        <translation>Marked readings:</translation>
    </message>
    <message>
        <source>Bez portu:</source>
        <translation>Without a port:</translation>
    </message>
    <message>
        <source>Brány, za nichž nebyl otevřen žádný port: nic se neměřilo.</source>
        <translation>Gates during which no port was open: nothing was measured.</translation>
    </message>
    <message>
        <source>Port nevidí CTS:</source>
        <translation>Port blind to CTS:</translation>
    </message>
    <message>
        <source>Brány na portu, jehož ovladač nevidí vstup CTS: nic se neměřilo.</source>
        <translation>Gates on a port whose driver cannot see the CTS input: nothing was measured.</translation>
    </message>
    <message>
        <source>V záznamu:</source>
        <translation>In the record:</translation>
    </message>
    <message>
        <source>&amp;Nová statistika</source>
        <translation>&amp;New statistics</translation>
    </message>
    <message>
        <source>Začne statistiku znovu od této chvíle; údaje v grafu zůstanou.</source>
        <translation>Starts the statistics afresh from now on; the readings in the plot stay.</translation>
    </message>
    <message>
        <source>&amp;Uložit jako CSV…</source>
        <translation>&amp;Save as CSV…</translation>
    </message>
    <message>
        <source>d. M. yyyy H:mm:ss</source>
        <extracomment>QDateTime format of the time the statistics were started</extracomment>
        <translation>M/d/yyyy h:mm:ss AP</translation>
    </message>
    <message>
        <source> (starších vypadlo %1)</source>
        <translation> (%1 older ones dropped)</translation>
    </message>
    <message>
        <source>&amp;Zobrazit:</source>
        <translation>&amp;Show:</translation>
    </message>
    <message>
        <source>od spuštění programu</source>
        <translation>since the program started</translation>
    </message>
    <message>
        <source>posledních 24 hodin</source>
        <translation>the last 24 hours</translation>
    </message>
    <message>
        <source>posledních 7 dní</source>
        <translation>the last 7 days</translation>
    </message>
    <message>
        <source>Údaje starší než spuštění programu se čtou ze záznamu měření na disku.</source>
        <translation>Readings older than the program&apos;s start are read from the record of readings on disk.</translation>
    </message>
    <message>
        <source>Údaje, jejichž měření systém přerušil nebo během něhož se přepnul port, takže mohou být chybné. Do hodnot výše se nepočítají.</source>
        <translation>Readings whose measurement the system interrupted, or during which the port was switched, so that they may be wrong. They do not count in the values above.</translation>
    </message>
    <message>
        <source>Okno drží posledních %1 údajů běhu programu (den měření); starší vypadávají, statistika je ale počítá dál. Záznam měření na disku drží údaje 31 dní.</source>
        <translation>The window keeps the last %1 readings of this run (a day of measuring); older ones drop out, but the statistics go on counting them. The record of readings on disk keeps readings for 31 days.</translation>
    </message>
    <message>
        <source>&amp;Celý graf</source>
        <translation>&amp;Whole plot</translation>
    </message>
    <message>
        <source>Zobrazí v grafu opět celé období. V grafu tažení myší nebo kolečko přibližuje, pravé tlačítko oddaluje; klávesy + a − přibližují a oddalují, šipky posouvají, Home ukáže vše.</source>
        <translation>Shows the whole span in the plot again. In the plot, dragging the mouse or the wheel zooms in and the right button zooms out; the keys + and − zoom in and out, the arrows pan, Home shows everything.</translation>
    </message>
    <message>
        <source>Uloží zobrazené období; časy v souboru jsou v UTC.</source>
        <translation>Saves the span shown; the file&apos;s times are in UTC.</translation>
    </message>
    <message>
        <source>Za&amp;vřít</source>
        <translation>C&amp;lose</translation>
    </message>
</context>
<context>
    <name>ui::window::Pelmora</name>
    <message>
        <source>Kmitočet signálu na vstupu CTS zvoleného portu: počet náběžných hran za sekundu</source>
        <translation>Frequency of the signal on the CTS input of the chosen port: rising edges per second</translation>
    </message>
    <message>
        <source>%1, údaj může být nižší</source>
        <translation>%1, the reading may be low</translation>
    </message>
    <message>
        <source>Změřeno počítáním: změny signálu spočítal sám port.</source>
        <translation>Measured by counting: the port itself counted the changes of the signal.</translation>
    </message>
    <message>
        <source>Změřeno vzorkováním: program signál opakovaně četl.</source>
        <translation>Measured by sampling: the program read the signal again and again.</translation>
    </message>
    <message>
        <source>Z časů náběžných hran: %1.</source>
        <translation>Timed from the rising edges: %1.</translation>
    </message>
</context>
<context>
    <name>ui::history::ReadingHistory</name>
    <message>
        <source>Období má v záznamu víc než %1 údajů: okno ukazuje jen ty nejnovější, od %2.</source>
        <translation>The record holds more than %1 readings in this span: the window shows only the latest ones, from %2.</translation>
    </message>
</context>
<context>
    <name>ui::history::DiskRecord</name>
    <message>
        <source>Záznam měření se nevede: není domovská složka (HOME ani XDG_DATA_HOME).</source>
        <translation>No record of readings is kept: there is no home folder (neither HOME nor XDG_DATA_HOME).</translation>
    </message>
</context>
<context>
    <name>ui::history::CsvSave</name>
    <message>
        <source>Uložit záznam měření</source>
        <translation>Save the record of readings</translation>
    </message>
    <message>
        <source>Soubory CSV (*.csv);;Všechny soubory (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>Záznam se nepodařilo uložit do souboru %1.</source>
        <translation>The record could not be saved to the file %1.</translation>
    </message>
    <message>
        <source>%1 je složka, ne soubor.</source>
        <translation>%1 is a folder, not a file.</translation>
    </message>
    <message>
        <source>%1 je zařízení, ne soubor.</source>
        <translation>%1 is a device, not a file.</translation>
    </message>
    <message>
        <source>%1 je pojmenovaná roura (FIFO), ne soubor.</source>
        <translation>%1 is a named pipe (FIFO), not a file.</translation>
    </message>
    <message>
        <source>%1 je socket, ne soubor.</source>
        <translation>%1 is a socket, not a file.</translation>
    </message>
    <message>
        <source>%1 je symbolický odkaz, který nevede k žádnému souboru.</source>
        <translation>%1 is a symbolic link that leads to no file.</translation>
    </message>
    <message>
        <source>%1 nelze prohlédnout, a nemusí to být obyčejný soubor.</source>
        <translation>%1 cannot be looked at, and it may not be a regular file.</translation>
    </message>
    <message>
        <source>Záznam se ukládá jen do obyčejných souborů; zvolte jiný název.</source>
        <translation>The record is saved to regular files only; choose another name.</translation>
    </message>
</context>
<context>
    <name>ui::history::ReadingMenu</name>
    <message>
        <source>Údaj</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>&amp;Kopírovat údaj</source>
        <translation>&amp;Copy reading</translation>
    </message>
    <message>
        <source>&amp;Historie měření…</source>
        <translation>Reading &amp;history…</translation>
    </message>
    <message>
        <source>&amp;Přesná hodnota</source>
        <translation>&amp;Precise value</translation>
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
